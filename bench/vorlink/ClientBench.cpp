#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VorlinkSimulator.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MutexSyncObject.h"
#include "vorlink/VorlinkInterface.h"

namespace {

// The loopback run lasts this long by hand; the CTest smoke run shortens it.
double gLoopbackSeconds = 10.0;
constexpr char kLoopbackServer[] = "127.0.3.250";

void BM_QueuePushPopOneBody(benchmark::State& state) {
    MutexSyncObject lock;
    FrameQueue queue(100, true, &lock);
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 1;
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = 1;
    frame->rigidBodies[0].qw = 1.0f;
    auto out = std::make_unique<MocapFrameOfData>();
    for (auto _ : state) {
        queue.Push(*frame);
        queue.Pop(out.get());
        benchmark::DoNotOptimize(out->rigidBodies[0].qw);
    }
}
BENCHMARK(BM_QueuePushPopOneBody);

uint64_t SteadyNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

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

// The simulator at 1000 Hz into a connected interface: latency from the server's send to the
// data handler, and frames that never arrived.
void BM_LoopbackStream1000Hz(benchmark::State& state) {
    for (auto _ : state) {
        VorlinkSimulatorOptions options;
        options.address = kLoopbackServer;
        options.rate = 1000.0;
        options.quiet = true;
        options.frames = static_cast<int64_t>(gLoopbackSeconds * 1000.0);
        VorlinkSimulator simulator(options);
        if (!simulator.start()) {
            state.SkipWithError(simulator.error().c_str());
            return;
        }
        auto tracking = std::make_unique<VorlinkInterface>(0);
        Probe probe;
        probe.tracking = tracking.get();
        probe.latencies.reserve(static_cast<size_t>(options.frames) + 100);
        if (!tracking->Init("127.0.0.1", kLoopbackServer, nullptr)) {
            state.SkipWithError("cannot connect to the simulator");
            return;
        }
        tracking->GetClient().SetDataHandler(&Probe::Handle, &probe);
        // Drain the queue as the camera update would.
        std::atomic<bool> done{false};
        std::thread consumer([&] {
            auto frame = std::make_unique<MocapFrameOfData>();
            while (!done) {
                FrameQueueLock guard(tracking->GetFrameQueue());
                while (guard.held() && tracking->GetFrameQueue().Pop(frame.get())) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        simulator.waitFinished(
            std::chrono::milliseconds(static_cast<int64_t>(gLoopbackSeconds * 1000.0) + 30000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tracking->GetClient().SetDataHandler(nullptr, nullptr);
        done = true;
        consumer.join();
        tracking->Uninit();
        simulator.stop();

        std::lock_guard<std::mutex> lock(probe.mutex);
        std::vector<uint64_t> sorted = probe.latencies;
        std::sort(sorted.begin(), sorted.end());
        // Frames sent before the connection was up are not counted as lost.
        int32_t first = probe.numbers.empty() ? 0 : probe.numbers.front();
        int32_t last = probe.numbers.empty() ? 0 : probe.numbers.back();
        int64_t expected = probe.numbers.empty() ? 0 : int64_t{last} - first + 1;
        auto percentile = [&](double p) {
            return sorted.empty() ? 0.0
                                  : sorted[static_cast<size_t>(p * (sorted.size() - 1))] / 1000.0;
        };
        state.counters["sent"] = static_cast<double>(simulator.framesSent());
        state.counters["received"] = static_cast<double>(probe.numbers.size());
        state.counters["lost"] =
            static_cast<double>(expected - static_cast<int64_t>(probe.numbers.size()));
        state.counters["p50_us"] = percentile(0.50);
        state.counters["p99_us"] = percentile(0.99);
        state.counters["max_us"] = sorted.empty() ? 0.0 : sorted.back() / 1000.0;
    }
}
BENCHMARK(BM_LoopbackStream1000Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 &&
            std::atof(argv[i] + 21) < 0.01) {
            gLoopbackSeconds = 1.0;  // smoke run
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
