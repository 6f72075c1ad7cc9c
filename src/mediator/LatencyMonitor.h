#pragma once

// How late the live camera is: per frame that reached the camera, the server time (exposure to
// transmit), the network (transmit to our receipt), the plug-in (receipt to the camera set) and
// the total from exposure to the camera, with p50 and p99 of each over the last few seconds.
//
// Threads: the thread that drains the frames adds; the panel, the demo and the latency line read
// summaries. Everything is guarded by mutex_, held only inside these calls.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "vorlink/FrameLatency.h"
#include "vorlink/RunningPercentiles.h"

struct LatencyFigures {
    double p50Ms = 0.0;
    double p99Ms = 0.0;
};

struct LatencySummary {
    bool known = false;        // at least one frame in the window
    std::size_t frames = 0;    // frames in the window
    double lastTotalMs = 0.0;  // the newest frame's total
    LatencyFigures total;      // exposure to the camera
    LatencyFigures server;     // exposure to transmit
    LatencyFigures network;    // transmit to receipt
    LatencyFigures plugIn;     // receipt to the camera
};

class LatencyMonitor {
  public:
    static constexpr double kWindowSeconds = 5.0;

    LatencyMonitor();
    LatencyMonitor(const LatencyMonitor&) = delete;
    LatencyMonitor& operator=(const LatencyMonitor&) = delete;

    // One frame that reached the camera at now (steady nanoseconds, the clock of receiveTime)
    // with its measured latency and receiveTime.
    void add(uint64_t now, const FrameLatency& latency, uint64_t receiveTime);
    [[nodiscard]] LatencySummary summary(uint64_t now) const;
    void clear();
    // True at most once per intervalSeconds: when a periodic latency line is due.
    [[nodiscard]] bool lineDue(uint64_t now, double intervalSeconds);
    // "total p50 A ms, p99 B ms; server ...; network ...; plug-in ... (N frames)", or "unknown".
    [[nodiscard]] static std::string describe(const LatencySummary& summary);

    // Steady nanoseconds, the clock of the frames' receiveTime.
    [[nodiscard]] static uint64_t now();

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_ (mutable: picking a percentile reorders their scratch).
    mutable RunningPercentiles total_;
    mutable RunningPercentiles server_;
    mutable RunningPercentiles network_;
    mutable RunningPercentiles plugIn_;
    double lastTotalMs_ = 0.0;  // guarded by mutex_
    uint64_t lastLine_ = 0;     // guarded by mutex_; steady nanoseconds, 0: never
};
