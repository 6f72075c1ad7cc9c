#pragma once

// Helpers of the benchmark programs that measure latencies themselves.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orra::bench {

inline uint64_t SteadyNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The p-quantile (0..1) of nanosecond samples, in microseconds; 0 for no samples. Reorders the
// samples in place.
inline double PercentileMicros(std::vector<uint64_t>& samples, double p) {
    if (samples.empty()) {
        return 0.0;
    }
    const auto at = samples.begin() + static_cast<long>(p * (samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return static_cast<double>(*at) / 1000.0;
}

// CTest's smoke run (a tiny --benchmark_min_time): hand-measured runs are to be cut short.
inline bool IsSmokeRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 &&
            std::atof(argv[i] + 21) < 0.01) {
            return true;
        }
    }
    return false;
}

}  // namespace orra::bench
