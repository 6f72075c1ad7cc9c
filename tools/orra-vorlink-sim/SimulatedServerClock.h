#pragma once

// The simulated tracking server's own clock: a counter of `frequency` ticks per second that
// runs `offsetSeconds` ahead of our steady clock and `driftPpm` parts per million fast, and can
// be stepped while it runs (a server whose clock jumps). It stamps the frames' hostStamps and
// answers echoes, and tests ask it for the truth behind a stamp.
//
// With the defaults (1 GHz, no offset, no drift) a tick is one nanosecond of our steady clock.

#include <atomic>
#include <cstdint>

class SimulatedServerClock {
  public:
    // Drift runs from origin (our steady nanoseconds; the time of construction when 0).
    SimulatedServerClock(uint64_t frequency, double offsetSeconds, double driftPpm,
                         uint64_t origin = 0);

    uint64_t Frequency() const { return frequency_; }
    uint64_t Origin() const { return origin_; }
    // The counter at our steady time (nanoseconds); never below 1.
    uint64_t TicksAt(uint64_t steadyNanoseconds) const;
    uint64_t Now() const { return TicksAt(SteadyNow()); }
    // Our steady time (nanoseconds) at which the counter read ticks, with the steps so far.
    int64_t SteadyAt(uint64_t ticks) const;
    // A frame's hostStamps, now: [2] the frame sent, [0] mid-exposure exposureDelayMs of this
    // clock before it, [1] the camera data received halfway between.
    void StampFrame(double exposureDelayMs, uint64_t stamps[3]) const;
    // Moves the counter by seconds from now on. Any thread.
    void Step(double seconds);

    static uint64_t SteadyNow();

  private:
    const uint64_t frequency_;
    const int64_t offset_;  // nanoseconds
    const double drift_;    // fraction
    const uint64_t origin_;
    std::atomic<int64_t> step_{0};  // nanoseconds; any thread
};
