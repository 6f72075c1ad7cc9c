/*
 * Keeps the latest timed values in a fixed ring that overwrites the oldest when full. Count and
 * Percentile walk the held entries newest first and keep those whose time falls within the window
 * before now. Percentile picks its value by nearest rank in a reused scratch vector.
 */
#include "vorlink/RunningPercentiles.h"

#include <algorithm>
#include <cmath>

RunningPercentiles::RunningPercentiles(double windowSeconds, size_t capacity)
    : window_(static_cast<uint64_t>(std::max(0.0, windowSeconds) * 1e9)),
      ring_(std::max<size_t>(1, capacity)) {
    scratch_.reserve(ring_.size());
}

void RunningPercentiles::Add(uint64_t time, double value) {
    ring_[next_] = Entry{time, value};
    next_ = (next_ + 1) % ring_.size();
    count_ = std::min(count_ + 1, ring_.size());
}

bool RunningPercentiles::Inside(const Entry& entry, uint64_t now) const {
    // An entry later than now is outside, and testing that first keeps the unsigned subtraction
    // from wrapping.
    return entry.time <= now && now - entry.time <= window_;
}

size_t RunningPercentiles::Count(uint64_t now) const {
    size_t inside = 0;
    for (size_t k = 0; k < count_; ++k) {
        inside += Inside(ring_[(next_ + ring_.size() - 1 - k) % ring_.size()], now) ? 1 : 0;
    }
    return inside;
}

bool RunningPercentiles::Percentile(double p, uint64_t now, double* value) {
    if (value == nullptr || !(p > 0.0 && p <= 100.0)) {
        return false;
    }
    scratch_.clear();
    for (size_t k = 0; k < count_; ++k) {
        const Entry& entry = ring_[(next_ + ring_.size() - 1 - k) % ring_.size()];
        if (Inside(entry, now)) {
            scratch_.push_back(entry.value);
        }
    }
    if (scratch_.empty()) {
        return false;
    }
    // Nearest rank: p = 50 over 5 values gives ceil(2.5) = 3, index 2, the third smallest, which
    // nth_element puts in place without a full sort.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(scratch_.size()));
    const size_t index = static_cast<size_t>(std::max(1.0, rank)) - 1;
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(index),
                     scratch_.end());
    *value = scratch_[index];
    return true;
}

void RunningPercentiles::Clear() {
    next_ = 0;
    count_ = 0;
}
