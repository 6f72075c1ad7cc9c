// Per-sample costs of the pose pipeline's motion steps: one Smooth per channel and one quaternion
// conversion per frame. Targets: Smooth under 2 microseconds, EulerFromQuaternion under 200 ns.
#include "motion/EulerAngles.h"
#include "motion/Smoothing.h"

#include <array>
#include <cmath>

#include <benchmark/benchmark.h>

namespace {

// Inputs are precomputed so the loop times only the call; the mix of small and large jumps
// exercises both sides of the noise curve.
constexpr std::size_t kInputCount = 1024;

std::array<double, kInputCount> MakeChannelInputs() {
    std::array<double, kInputCount> inputs{};
    for (std::size_t i = 0; i < kInputCount; ++i) {
        inputs[i] = 50.0 + 0.05 * std::sin(i * 0.7) + ((i / 64) % 2 ? 3.0 : 0.0);
    }
    return inputs;
}

void BM_KalmanSmooth(benchmark::State& state) {
    const auto inputs = MakeChannelInputs();
    CKalmanSmoothing filter;
    filter.alpha = 3.0f;
    filter.beta = 0.5f;
    filter.scale = 2.0;
    if (filter.Reset(inputs[0], 0.0, 1.0) != 0) {
        state.SkipWithError(filter.LastError().c_str());
        return;
    }
    std::size_t i = 0;
    double outA = 0.0;
    double outB = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.Smooth(inputs[i], 0.0, outA, outB));
        benchmark::DoNotOptimize(outA);
        i = (i + 1) % kInputCount;
    }
}
BENCHMARK(BM_KalmanSmooth);

void BM_EulerFromQuaternion(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    std::array<Quaternion, kInputCount> inputs{};
    for (std::size_t i = 0; i < kInputCount; ++i) {
        const double half = 0.5 * (i * 0.013);
        const double s = std::sin(half) / std::sqrt(3.0);
        inputs[i] = {static_cast<float>(s), static_cast<float>(-s), static_cast<float>(s),
                     static_cast<float>(std::cos(half))};
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EulerFromQuaternion(inputs[i], order));
        i = (i + 1) % kInputCount;
    }
}
BENCHMARK(BM_EulerFromQuaternion)->Arg(EulerOrderXYZStatic)->Arg(EulerOrderXYZRotating);

}  // namespace

BENCHMARK_MAIN();
