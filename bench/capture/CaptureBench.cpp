// A data request's round trip through the capture server over loopback TCP, next to a plain TCP
// echo of the same sizes over the same loopback, alternating in one run so that both see the
// same machine state. Each data request finds one new frame, so it runs frame production and
// answers with the six channel values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/HostlessCaptureSession.h"
#include "capture/MayaMocapServer.h"
#include "platform/SharedMemory.h"
#include "platform/net/TcpSocket.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using orra::bench::PercentileMicros;
using orra::bench::SteadyNanoseconds;
using orra::platform::TcpSocket;

int gRounds = 20000;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kDataPayload = 72;

bool SendAll(TcpSocket& socket, const uint8_t* data, std::size_t bytes) {
    std::size_t sent = 0;
    while (sent < bytes) {
        const long n = socket.Send(data + sent, bytes - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(TcpSocket& socket, uint8_t* into, std::size_t bytes) {
    std::size_t got = 0;
    while (got < bytes) {
        const long n = socket.Receive(into + got, bytes - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Each frame holds the one rigid body; the pose is its position in cm.
class BenchSession : public HostlessCaptureSession {
  public:
    BenchSession() : queue_(100, true, &lock_) {}
    bool stopRequested() const override { return stop_.load(); }
    bool timingEnabled() const override { return false; }
    FrameQueue* frameQueue() override { return &queue_; }
    CapturePoseResult poseFromFrame(const MocapFrameOfData& frame, CapturePose* pose) override {
        const RigidBodyData& body = frame.rigidBodies[0];
        pose->position[0] = body.x * 100.0f;
        pose->position[1] = body.y * 100.0f;
        pose->position[2] = body.z * 100.0f;
        pose->rotation[0] = body.qx;
        return CapturePoseResult::Ready;
    }

    std::atomic<bool> stop_{false};
    FrameQueue& queue() { return queue_; }

  private:
    MutexSyncObject lock_;
    FrameQueue queue_;
};

void BM_DataRequestNextToTcpEcho(benchmark::State& state) {
    auto quiet = [](int, const char*) {};
    SetCapLocalLineHandler(quiet);
    for (auto _ : state) {
        // The capture server on its local endpoint.
        BenchSession session;
        CaptureServerNames names;
        CaptureServerState serverState;
        std::promise<int> listening;
        MayaMocapServerOptions options;
        options.onListening = [&listening](int port) { listening.set_value(port); };
        MayaMocapServer server(session, names, serverState, options);
        std::thread serverThread([&] { server.run(); });
        const int port = listening.get_future().get();
        TcpSocket capture;
        if (port <= 0 || !capture.Connect("127.0.0.1", static_cast<uint16_t>(port))) {
            session.stop_ = true;
            serverThread.join();
            state.SkipWithError("cannot reach the capture server");
            return;
        }
        capture.SetNoDelay(true);
        uint8_t reply[kHeader + 712];
        const uint8_t channels[kHeader] = {0, 0, 0, 4, 0, 0, 0, 0};
        SendAll(capture, channels, sizeof channels);
        ReceiveAll(capture, reply, kHeader + 712);

        // The echo: reads an 8-byte request, answers with as many bytes as a data reply.
        TcpSocket echoListener;
        int resolverError = 0;
        echoListener.BindListener("0", orra::platform::IpFamily::V4,
                                  orra::platform::ListenScope::Loopback, &resolverError);
        echoListener.Listen(1);
        const int echoPort = echoListener.LocalPort();
        std::thread echoThread([&echoListener] {
            TcpSocket peer;
            if (!echoListener.Accept(&peer)) {
                return;
            }
            peer.SetNoDelay(true);
            uint8_t request[kHeader];
            uint8_t answer[kHeader + kDataPayload] = {};
            while (ReceiveAll(peer, request, sizeof request)) {
                if (!SendAll(peer, answer, sizeof answer)) {
                    break;
                }
            }
        });
        TcpSocket echo;
        echo.Connect("127.0.0.1", static_cast<uint16_t>(echoPort));
        echo.SetNoDelay(true);

        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = 1;
        frame->rigidBodies[0].id = 1;
        frame->rigidBodies[0].qw = 1.0f;
        const uint8_t data[kHeader] = {0, 0, 0, 5, 0, 0, 0, 0};
        std::vector<uint64_t> dataTimes;
        std::vector<uint64_t> echoTimes;
        dataTimes.reserve(static_cast<std::size_t>(gRounds));
        echoTimes.reserve(static_cast<std::size_t>(gRounds));
        bool ok = true;
        for (int i = 0; i < gRounds && ok; ++i) {
            frame->frameNumber = i;
            frame->rigidBodies[0].x = 0.001f * static_cast<float>(i % 1000);
            session.queue().Push(*frame);
            // Which goes first alternates, so neither always finds the other's wake-ups.
            for (int leg = 0; leg < 2 && ok; ++leg) {
                const bool capturing = (leg == 0) == (i % 2 == 0);
                TcpSocket& socket = capturing ? capture : echo;
                const uint64_t start = SteadyNanoseconds();
                ok = SendAll(socket, data, sizeof data) &&
                     ReceiveAll(socket, reply, kHeader + kDataPayload);
                (capturing ? dataTimes : echoTimes).push_back(SteadyNanoseconds() - start);
            }
        }
        const uint8_t quit[kHeader] = {0, 0, 0, 9, 0, 0, 0, 0};
        SendAll(capture, quit, sizeof quit);
        session.stop_ = true;
        serverThread.join();
        echo.Close();
        echoThread.join();
        if (!ok) {
            state.SkipWithError("a round trip failed");
            return;
        }
        const double dataP50 = PercentileMicros(dataTimes, 0.50);
        const double dataP99 = PercentileMicros(dataTimes, 0.99);
        const double echoP50 = PercentileMicros(echoTimes, 0.50);
        const double echoP99 = PercentileMicros(echoTimes, 0.99);
        state.counters["data_p50_us"] = dataP50;
        state.counters["data_p99_us"] = dataP99;
        state.counters["echo_p50_us"] = echoP50;
        state.counters["echo_p99_us"] = echoP99;
        state.counters["p50_ratio"] = echoP50 > 0.0 ? dataP50 / echoP50 : 0.0;
        state.counters["p99_ratio"] = echoP99 > 0.0 ? dataP99 / echoP99 : 0.0;
        state.counters["rounds"] = static_cast<double>(dataTimes.size());
    }
    SetCapLocalLineHandler(nullptr);
}
BENCHMARK(BM_DataRequestNextToTcpEcho)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (orra::bench::IsSmokeRun(argc, argv)) {
        gRounds = 200;
    }
    // A name table of this run's own, never a real one.
    const std::string table = "/orra_capture_bench_" + std::to_string(getpid());
    setenv("LUMIS_ORRA_SHM_NAME", table.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orra::platform::SharedMemory::unlink(table);
    return 0;
}
