/*
 * Converts our steady clock's nanoseconds into the simulated server's tick counter and back.
 * TicksAt adds the fixed offset, the atomic step total and the drift since origin to a steady
 * reading, then scales to ticks. SteadyAt inverts that, and StampFrame builds a frame's three
 * stamps from Now(). Step can run on any thread while the conversions read step_.
 */
#include "SimulatedServerClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

// A zero frequency becomes 1 so that neither conversion divides by zero; the offset is rounded to
// whole nanoseconds, so 0.25 s becomes 250000000.
SimulatedServerClock::SimulatedServerClock(uint64_t frequency, double offsetSeconds,
                                           double driftPpm, uint64_t origin)
    : frequency_(frequency == 0 ? 1 : frequency),
      offset_(static_cast<int64_t>(std::llround(offsetSeconds * 1e9))),
      drift_(driftPpm * 1e-6),
      origin_(origin != 0 ? origin : SteadyNow()) {}

uint64_t SimulatedServerClock::SteadyNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t SimulatedServerClock::TicksAt(uint64_t steady) const {
    const int64_t since = static_cast<int64_t>(steady - origin_);
    const int64_t serverNanoseconds =
        static_cast<int64_t>(steady) + offset_ + step_.load(std::memory_order_relaxed) +
        static_cast<int64_t>(std::llround(static_cast<double>(since) * drift_));
    if (serverNanoseconds <= 0) {
        return 1;
    }
    // The 128-bit product keeps nanoseconds times frequency from overflowing 64 bits before the
    // division.
    const unsigned __int128 ticks =
        static_cast<unsigned __int128>(serverNanoseconds) * frequency_ / kNanosecondsPerSecond;
    return ticks == 0 ? 1 : static_cast<uint64_t>(ticks);
}

// Turns ticks back into nanoseconds, then solves the TicksAt formula for the steady time; the
// floor of 1 and the tick truncation in TicksAt are not undone.
int64_t SimulatedServerClock::SteadyAt(uint64_t ticks) const {
    const int64_t serverNanoseconds = static_cast<int64_t>(static_cast<unsigned __int128>(ticks) *
                                                           kNanosecondsPerSecond / frequency_);
    // serverNanoseconds = steady + offset + step + (steady - origin) * drift
    const double since =
        static_cast<double>(serverNanoseconds - offset_ - step_.load(std::memory_order_relaxed) -
                            static_cast<int64_t>(origin_)) /
        (1.0 + drift_);
    return static_cast<int64_t>(origin_) + static_cast<int64_t>(std::llround(since));
}

void SimulatedServerClock::Step(double seconds) {
    step_.fetch_add(static_cast<int64_t>(std::llround(seconds * 1e9)), std::memory_order_relaxed);
}

void SimulatedServerClock::StampFrame(double exposureDelayMs, uint64_t stamps[3]) const {
    const uint64_t sent = Now();
    const uint64_t delay = static_cast<uint64_t>(
        std::llround(std::max(0.0, exposureDelayMs) * 1e-3 * static_cast<double>(frequency_)));
    // A delay longer than the counter clamps exposure to 1. For example, sent 1000 with a delay of
    // 400 gives stamps 600, 800 and 1000.
    const uint64_t exposure = sent > delay ? sent - delay : 1;
    stamps[0] = exposure;
    stamps[1] = exposure + (sent - exposure) / 2;
    stamps[2] = sent;
}
