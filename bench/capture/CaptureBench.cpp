// A data request's round trip through the capture server over loopback TCP, next to a plain TCP
// echo of the same sizes over the same loopback. The two take turns in short phases, many of
// them in one run, so that both meet the same machine state. In the first benchmark each data
// request finds one new frame, so it runs frame production and answers with the six channel
// values; in the second none comes, so the server answers with its report "Sending dummy frame."
// and the last values sent, as it does whenever the host asks faster than the stream runs.
//
// Each phase starts its serving thread afresh (the capture server serves one client per run; the
// echo gets a thread of its own for the phase) and connects afresh. On a machine of two cores a
// ping-pong's round trip depends on where the scheduler puts the two threads: with one long-lived
// serving thread per side, the echo came out at 16-19 us in some runs and at 34-38 us in others
// while the data request stayed at 43-49 us, so the run's luck decided the ratio. A fresh pair per
// phase lets both sides draw from the same placements, phase after phase.
//
// --rounds=N data requests and as many echoes (20000); --phase=N round trips per phase (200), the
// first few of each phase not counted (a fresh thread's first wake-ups and faults).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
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
int gPhaseRounds = 200;
constexpr int kWarmUpRounds = 5;  // per phase, not counted
constexpr std::size_t kHeader = 8;
constexpr std::size_t kDataPayload = 72;
constexpr std::size_t kReport = kHeader + 260;
constexpr std::size_t kChannelInfoPayload = 712;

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
// The body the frames carry, positions in metres.
PoseSettings benchSettings() {
    PoseSettings settings;
    settings.rigidBodyId = 1;
    settings.smoothTranslation = false;
    settings.smoothRotation = false;
    return settings;
}

class BenchSession : public HostlessCaptureSession {
  public:
    BenchSession()
        : HostlessCaptureSession(benchSettings(), 100.0, false), queue_(100, true, &lock_) {}
    bool stopRequested() const override { return stop_.load(); }
    bool timingEnabled() const override { return false; }
    FrameQueue* frameQueue() override { return &queue_; }

    std::atomic<bool> stop_{false};
    FrameQueue& queue() { return queue_; }

  private:
    MutexSyncObject lock_;
    FrameQueue queue_;
};

// Times one request and its answer of answerBytes (at most kReport + kHeader + kDataPayload).
bool TimedRoundTrip(TcpSocket& socket, const uint8_t (&request)[kHeader], std::size_t answerBytes,
                    uint64_t* took) {
    uint8_t reply[kReport + kHeader + kDataPayload];
    const uint64_t start = SteadyNanoseconds();
    const bool ok = SendAll(socket, request, sizeof request) &&
                    ReceiveAll(socket, reply, std::min(answerBytes, sizeof reply));
    *took = SteadyNanoseconds() - start;
    return ok;
}

// One phase of data requests: a capture-server thread on the kept state, one client, rounds
// requests, each finding one new frame or (frame null) none.
bool DataPhase(BenchSession& session, CaptureServerState& serverState, int rounds,
               MocapFrameOfData* frame, int* frameNumber, std::vector<uint64_t>& times) {
    CaptureServerNames names;
    std::promise<int> listening;
    MayaMocapServerOptions options;
    options.onListening = [&listening](int port) { listening.set_value(port); };
    session.stop_ = false;
    MayaMocapServer server(session, names, serverState, options);
    std::thread serverThread([&server] { server.run(); });
    const int port = listening.get_future().get();
    TcpSocket capture;
    bool ok = port > 0 && capture.Connect("127.0.0.1", static_cast<uint16_t>(port));
    if (ok) {
        capture.SetNoDelay(true);
        uint8_t info[kHeader + kChannelInfoPayload];
        const uint8_t channels[kHeader] = {0, 0, 0, 4, 0, 0, 0, 0};
        ok = SendAll(capture, channels, sizeof channels) && ReceiveAll(capture, info, sizeof info);
    }
    const uint8_t data[kHeader] = {0, 0, 0, 5, 0, 0, 0, 0};
    const std::size_t answer = (frame != nullptr ? 0 : kReport) + kHeader + kDataPayload;
    for (int i = 0; i < kWarmUpRounds + rounds && ok; ++i) {
        if (frame != nullptr) {
            frame->frameNumber = (*frameNumber)++;
            frame->rigidBodies[0].x = 0.001f * static_cast<float>(frame->frameNumber % 1000);
            session.queue().Push(*frame);
        }
        uint64_t took = 0;
        ok = TimedRoundTrip(capture, data, answer, &took);
        if (i >= kWarmUpRounds) {
            times.push_back(took);
        }
    }
    if (capture.IsOpen()) {
        const uint8_t quit[kHeader] = {0, 0, 0, 9, 0, 0, 0, 0};
        SendAll(capture, quit, sizeof quit);
    }
    session.stop_ = true;
    serverThread.join();
    return ok;
}

// One phase of the echo: a thread that reads an 8-byte request and answers with answerBytes in
// one send, for rounds requests.
bool EchoPhase(int rounds, std::size_t answerBytes, std::vector<uint64_t>& times) {
    TcpSocket listener;
    int resolverError = 0;
    if (!listener.BindListener("0", orra::platform::IpFamily::V4,
                               orra::platform::ListenScope::Loopback, &resolverError) ||
        !listener.Listen(1)) {
        return false;
    }
    const int port = listener.LocalPort();
    std::thread echoThread([&listener, answerBytes] {
        TcpSocket peer;
        if (!listener.Accept(&peer)) {
            return;
        }
        peer.SetNoDelay(true);
        uint8_t request[kHeader];
        uint8_t answer[kReport + kHeader + kDataPayload] = {};
        while (ReceiveAll(peer, request, sizeof request)) {
            if (!SendAll(peer, answer, std::min(answerBytes, sizeof answer))) {
                break;
            }
        }
    });
    TcpSocket echo;
    bool ok = port > 0 && echo.Connect("127.0.0.1", static_cast<uint16_t>(port));
    if (ok) {
        echo.SetNoDelay(true);
    } else {
        listener.Shutdown();  // the thread's accept ends
    }
    const uint8_t data[kHeader] = {0, 0, 0, 5, 0, 0, 0, 0};
    for (int i = 0; i < kWarmUpRounds + rounds && ok; ++i) {
        uint64_t took = 0;
        ok = TimedRoundTrip(echo, data, answerBytes, &took);
        if (i >= kWarmUpRounds) {
            times.push_back(took);
        }
    }
    echo.Close();
    echoThread.join();
    return ok;
}

// newFrames: each data request finds a new frame; otherwise none and the dummy frame answers.
void DataRequestsNextToTcpEcho(benchmark::State& state, bool newFrames) {
    auto quiet = [](int, const char*) {};
    SetCapLocalLineHandler(quiet);
    for (auto _ : state) {
        BenchSession session;
        CaptureServerState serverState;
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = 1;
        frame->rigidBodies[0].id = 1;
        frame->rigidBodies[0].qw = 1.0f;
        int frameNumber = 0;
        std::vector<uint64_t> dataTimes;
        std::vector<uint64_t> echoTimes;
        dataTimes.reserve(static_cast<std::size_t>(gRounds));
        echoTimes.reserve(static_cast<std::size_t>(gRounds));
        const int phases = std::max(1, (gRounds + gPhaseRounds - 1) / gPhaseRounds);
        bool ok = true;
        for (int phase = 0; phase < phases && ok; ++phase) {
            const int rounds = std::min(gPhaseRounds, gRounds - phase * gPhaseRounds);
            // Which side goes first alternates too.
            for (int leg = 0; leg < 2 && ok; ++leg) {
                if ((leg == 0) == (phase % 2 == 0)) {
                    ok = DataPhase(session, serverState, rounds, newFrames ? frame.get() : nullptr,
                                   &frameNumber, dataTimes);
                } else {
                    ok = EchoPhase(rounds, (newFrames ? 0 : kReport) + kHeader + kDataPayload,
                                   echoTimes);
                }
            }
        }
        if (!ok) {
            state.SkipWithError("a round trip failed");
            break;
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
        std::printf(
            "capture round trip (%s), %d alternating phases of %d: data request p50 %.1f us p99 "
            "%.1f us; plain TCP echo p50 %.1f us p99 %.1f us; ratio p50 %.2f, p99 %.2f\n",
            newFrames ? "a new frame each" : "dummy frames", phases, gPhaseRounds, dataP50, dataP99,
            echoP50, echoP99, echoP50 > 0.0 ? dataP50 / echoP50 : 0.0,
            echoP99 > 0.0 ? dataP99 / echoP99 : 0.0);
    }
    SetCapLocalLineHandler(nullptr);
}

void BM_DataRequestNextToTcpEcho(benchmark::State& state) {
    DataRequestsNextToTcpEcho(state, true);
}
BENCHMARK(BM_DataRequestNextToTcpEcho)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DummyFrameRequestNextToTcpEcho(benchmark::State& state) {
    DataRequestsNextToTcpEcho(state, false);
}
BENCHMARK(BM_DummyFrameRequestNextToTcpEcho)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            gRounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--phase=", 8) == 0) {
            gPhaseRounds = std::max(1, std::atoi(argv[i] + 8));
        }
    }
    if (orra::bench::IsSmokeRun(argc, argv)) {
        gRounds = 200;
        gPhaseRounds = 50;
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
