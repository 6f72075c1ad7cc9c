#pragma once

// Percentiles of the values seen over the last few seconds (latencies, for the probe and the
// panel). Keeps at most capacity values in a ring: a flood of values shortens the window rather
// than growing the memory. Add never allocates.
//
// Not thread-safe: one owner adds and asks.

#include <cstddef>
#include <cstdint>
#include <vector>

class RunningPercentiles {
  public:
    explicit RunningPercentiles(double windowSeconds = 5.0, size_t capacity = 4096);

    // A value seen at time (nanoseconds of any steady clock; later values have later times).
    void Add(uint64_t time, double value);
    // The p-th percentile (0 < p <= 100, nearest rank) of the values of the last windowSeconds
    // before now; false when there are none.
    bool Percentile(double p, uint64_t now, double* value);
    // Values inside the window before now.
    size_t Count(uint64_t now) const;
    void Clear();

  private:
    struct Entry {
        uint64_t time;
        double value;
    };
    bool Inside(const Entry& entry, uint64_t now) const;

    const uint64_t window_;  // nanoseconds
    std::vector<Entry> ring_;
    size_t next_ = 0;
    size_t count_ = 0;
    std::vector<double> scratch_;  // the window's values while a percentile is picked
};
