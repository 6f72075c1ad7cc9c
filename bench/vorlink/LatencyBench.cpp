// The frame path's share of latency measurement: one Measure per frame on the receiving or the
// consuming thread, and one AddSample per echo answer (four a second) on the listen thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "vorlink/FrameLatency.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/RunningPercentiles.h"
#include "vorlink/ServerClockMapping.h"

namespace {

constexpr uint64_t kOffset = 1000ull * 1000000000ull;

// A full window of answers 250 ms apart, 1 GHz, 1000 s ahead.
void Fill(ServerClockMapping& mapping, int answers) {
    mapping.Reset(1000000000);
    for (int i = 0; i < answers; ++i) {
        const uint64_t at = 5000000000ull + static_cast<uint64_t>(i) * 250000000ull;
        mapping.AddSample(EchoSample{at - 40000 - (i % 7) * 1000, at + kOffset, at + 40000});
    }
}

MocapFrameOfData* Frame() {
    static MocapFrameOfData frame;
    const uint64_t exposure = 5000000000ull + 64ull * 250000000ull;
    frame.hostStamps[0] = exposure + kOffset;
    frame.hostStamps[1] = exposure + 2000000 + kOffset;
    frame.hostStamps[2] = exposure + 4000000 + kOffset;
    frame.receiveTime = exposure + 4100000;
    return &frame;
}

void BM_MeasureFrameLatency(benchmark::State& state) {
    ServerClockMapping mapping;
    Fill(mapping, 64);
    const MocapFrameOfData& frame = *Frame();
    FrameLatency latency;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameLatency::Measure(frame, mapping, &latency));
        benchmark::DoNotOptimize(latency);
    }
}
BENCHMARK(BM_MeasureFrameLatency);

// The same while another thread publishes a new estimate as fast as it can: the reader never
// waits for the writer's lock (it has none to wait for).
void BM_MeasureFrameLatencyWhileUpdating(benchmark::State& state) {
    ServerClockMapping mapping;
    Fill(mapping, 64);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int i = 64;
        while (!done) {
            const uint64_t at = 5000000000ull + static_cast<uint64_t>(i % 64) * 250000000ull;
            mapping.AddSample(EchoSample{at - 40000, at + kOffset, at + 40000});
            ++i;
        }
    });
    const MocapFrameOfData& frame = *Frame();
    FrameLatency latency;
    int64_t known = 0;
    for (auto _ : state) {
        known += FrameLatency::Measure(frame, mapping, &latency) ? 1 : 0;
        benchmark::DoNotOptimize(latency);
    }
    done = true;
    writer.join();
    state.counters["known"] =
        benchmark::Counter(static_cast<double>(known), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeasureFrameLatencyWhileUpdating);

void BM_AddEchoAnswer(benchmark::State& state) {
    ServerClockMapping mapping;
    Fill(mapping, 128);
    int i = 128;
    for (auto _ : state) {
        const uint64_t at = 5000000000ull + static_cast<uint64_t>(i++) * 250000000ull;
        benchmark::DoNotOptimize(
            mapping.AddSample(EchoSample{at - 40000, at + kOffset, at + 40000}));
    }
}
BENCHMARK(BM_AddEchoAnswer);

void BM_PercentilesOfFiveSecondsAt240Hz(benchmark::State& state) {
    RunningPercentiles percentiles(5.0);
    uint64_t now = 0;
    for (int i = 0; i < 1200; ++i) {
        now += 4166667;
        percentiles.Add(now, 4.0 + (i % 13) * 0.01);
    }
    double p99 = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(percentiles.Percentile(99.0, now, &p99));
    }
}
BENCHMARK(BM_PercentilesOfFiveSecondsAt240Hz);

}  // namespace

BENCHMARK_MAIN();
