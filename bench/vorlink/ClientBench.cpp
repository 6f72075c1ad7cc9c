#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "VorlinkSimulator.h"
#include "platform/net/UdpSocket.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MutexSyncObject.h"
#include "vorlink/UnpackFrame.h"
#include "vorlink/VorlinkInterface.h"
#include "vorlink/VorlinkMessages.h"

namespace {

using orra::bench::PercentileMicros;
using orra::bench::SteadyNanoseconds;

// The loopback run lasts this long by hand (--loopback_seconds=S); the CTest smoke run shortens
// it. Shorter runs than a minute give p99 figures that move with the machine's stalls.
double gLoopbackSeconds = 60.0;
constexpr char kLoopbackServer[] = "127.0.3.250";

void BM_QueuePushPopOneBody(benchmark::State& state) {
    MutexSyncObject lock;
    FrameQueue queue(100, true, &lock);
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 1;
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = 1;
    frame->rigidBodies[0].qw = 1.0f;
    auto out = std::make_unique<QueuedFrame>();
    for (auto _ : state) {
        queue.Push(*frame);
        queue.Pop(out.get());
        benchmark::DoNotOptimize(out->rigidBodies[0].qw);
    }
}
BENCHMARK(BM_QueuePushPopOneBody);

// Sees each frame on its way into the interface's data handler.
struct Probe {
    VorlinkInterface* tracking = nullptr;
    std::mutex mutex;
    std::vector<uint64_t> latencies;  // guarded by mutex
    std::vector<int32_t> numbers;     // guarded by mutex

    static void Handle(MocapFrameOfData* frame, void* user) {
        Probe* self = static_cast<Probe*>(user);
        uint64_t now = SteadyNanoseconds();
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->latencies.push_back(now - frame->hostStamps[0]);
            self->numbers.push_back(frame->frameNumber);
        }
        VorlinkInterface::DataHandler(frame, self->tracking);
    }
};

// Each phase starts measuring this long after its socket joined the group: a connection's
// start (threads starting, the server's name looked up) is not the path being measured.
constexpr auto kSettle = std::chrono::milliseconds(50);

// One phase of the client: connect, let the frames flow into the queue for the given time,
// disconnect. Nothing drains the queue meanwhile: it keeps the newest 100 frames, as it does
// whenever the camera update falls behind. A drain thread here would be the bench's own, and on
// a machine of two cores its wake-ups compete with the receiving thread and the server: with one
// in the client's phases only, the client's p99 came out 1.7 to 1.9 times the floor; with one in
// both phases, the floor's own loop suffered more (ratio 0.5). The interface is kept from phase
// to phase, as a session keeps it: a new one first fills its queue's frame storage, which is a
// start-up cost and not the path being measured.
bool ClientPhase(std::chrono::milliseconds length, VorlinkInterface* tracking, Probe& probe) {
    probe.tracking = tracking;
    if (!tracking->Init("127.0.0.1", kLoopbackServer, nullptr)) {
        return false;
    }
    std::this_thread::sleep_for(kSettle);
    tracking->GetClient().SetDataHandler(&Probe::Handle, &probe);
    std::this_thread::sleep_for(length);
    tracking->GetClient().SetDataHandler(nullptr, nullptr);
    tracking->Uninit();
    return true;
}

// One phase of the floor: a plain socket on the same group and port, taking the server's
// datagrams and unpacking them, nothing else.
bool RawPhase(std::chrono::milliseconds length, std::vector<uint64_t>& latencies) {
    uint32_t group = 0;
    uint32_t local = 0;
    uint32_t server = 0;
    orra::platform::ParseIpv4("239.255.42.99", &group);
    orra::platform::ParseIpv4("127.0.0.1", &local);
    orra::platform::ParseIpv4(kLoopbackServer, &server);
    orra::platform::UdpSocket socket;
    if (!socket.Open() || !socket.SetReuseAddress(true) || !socket.Bind(group, 1511) ||
        !socket.JoinMulticastGroup(group, local)) {
        return false;
    }
    socket.SetReceiveBufferSize(1 << 20);
    std::vector<uint8_t> buffer(kMessageBufferBytes);
    auto frame = std::make_unique<MocapFrameOfData>();
    const uint8_t version[4] = {3, 0, 0, 0};
    const auto measured = std::chrono::steady_clock::now() + kSettle;
    const auto end = measured + length;
    while (std::chrono::steady_clock::now() < end) {
        if (socket.WaitReadable(std::chrono::milliseconds(100)) <= 0) {
            continue;
        }
        uint32_t from = 0;
        long received = socket.ReceiveFrom(buffer.data(), buffer.size(), &from, nullptr);
        uint16_t id = 0;
        uint16_t bytes = 0;
        if (received < 0 || from != server ||
            !ReadMessageHeader(buffer.data(), static_cast<size_t>(received), &id, &bytes) ||
            id != VLK_FRAMEOFDATA ||
            UnpackFrame(buffer.data() + kMessageHeaderBytes, bytes, version, frame.get()) ==
                kUnpackFrameFailed) {
            continue;
        }
        const uint64_t latency = SteadyNanoseconds() - frame->hostStamps[0];
        if (std::chrono::steady_clock::now() >= measured) {
            latencies.push_back(latency);
        }
    }
    return true;
}

// The simulator at 1000 Hz by multicast: latency from the server's send to the client's data
// handler, against the floor of a plain socket on the same path. The two take turns in short
// phases of equal length, so both meet the same load on a shared machine.
void BM_LoopbackStream1000Hz(benchmark::State& state) {
    for (auto _ : state) {
        VorlinkSimulatorOptions options;
        options.address = kLoopbackServer;
        options.rate = 1000.0;
        options.quiet = true;
        VorlinkSimulator simulator(options);
        if (!simulator.start()) {
            state.SkipWithError(simulator.error().c_str());
            return;
        }
        // Phases of a quarter second, many of them: a stall of the machine lands on either side
        // alike, and a minute's run gives figures that repeat.
        const int kRounds = std::max(2, static_cast<int>(gLoopbackSeconds * 2.0));
        const auto phase = std::chrono::milliseconds(
            static_cast<int64_t>(gLoopbackSeconds * 1000.0 / (2 * kRounds)));
        auto tracking = std::make_unique<VorlinkInterface>(0);
        Probe probe;
        probe.latencies.reserve(static_cast<size_t>(gLoopbackSeconds * 1000.0) + 1000);
        std::vector<uint64_t> raw;
        raw.reserve(probe.latencies.capacity());
        int64_t expected = 0;
        for (int round = 0; round < kRounds; ++round) {
            size_t before = probe.numbers.size();
            if (!ClientPhase(phase, tracking.get(), probe)) {
                state.SkipWithError("cannot connect to the simulator");
                return;
            }
            // Frames lost inside a phase (its first and last frame delimit it).
            if (probe.numbers.size() > before) {
                expected += int64_t{probe.numbers.back()} - probe.numbers[before] + 1;
            }
            if (!RawPhase(phase, raw)) {
                state.SkipWithError("cannot open the plain multicast socket");
                return;
            }
        }
        simulator.stop();

        std::lock_guard<std::mutex> lock(probe.mutex);
        const double clientP50 = PercentileMicros(probe.latencies, 0.50);
        const double clientP99 = PercentileMicros(probe.latencies, 0.99);
        const double rawP50 = PercentileMicros(raw, 0.50);
        const double rawP99 = PercentileMicros(raw, 0.99);
        state.counters["received"] = static_cast<double>(probe.numbers.size());
        state.counters["lost"] =
            static_cast<double>(expected - static_cast<int64_t>(probe.numbers.size()));
        state.counters["p50_us"] = clientP50;
        state.counters["p99_us"] = clientP99;
        state.counters["raw_p50_us"] = rawP50;
        state.counters["raw_p99_us"] = rawP99;
        state.counters["p50_ratio"] = rawP50 > 0.0 ? clientP50 / rawP50 : 0.0;
        state.counters["p99_ratio"] = rawP99 > 0.0 ? clientP99 / rawP99 : 0.0;
        std::printf(
            "loopback 1000 Hz, %d alternating rounds: client p50 %.1f us p99 %.1f us "
            "(%zu frames); plain socket p50 %.1f us p99 %.1f us (%zu frames); ratio p50 "
            "%.2f, p99 %.2f\n",
            kRounds, clientP50, clientP99, probe.latencies.size(), rawP50, rawP99, raw.size(),
            rawP50 > 0.0 ? clientP50 / rawP50 : 0.0, rawP99 > 0.0 ? clientP99 / rawP99 : 0.0);
    }
}
BENCHMARK(BM_LoopbackStream1000Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--loopback_seconds=", 19) == 0) {
            gLoopbackSeconds = std::max(1.0, std::atof(argv[i] + 19));
        }
    }
    if (orra::bench::IsSmokeRun(argc, argv)) {
        gLoopbackSeconds = 1.0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
