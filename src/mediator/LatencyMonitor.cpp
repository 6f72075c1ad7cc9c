/*
 * Keeps four rolling windows of per-frame latency (total, server, network and plug-in), each over
 * kWindowSeconds: add() feeds all four together, and summary() reads back p50 and p99 of each. One
 * mutex_ guards every window, the last total and the line timer, so the frame-draining thread and
 * readers may call in any order.
 */
#include "mediator/LatencyMonitor.h"

#include <chrono>
#include <cstdio>

namespace {

LatencyFigures figures(RunningPercentiles& values, uint64_t now) {
    LatencyFigures out;
    (void)values.Percentile(50.0, now, &out.p50Ms);
    (void)values.Percentile(99.0, now, &out.p99Ms);
    return out;
}

}  // namespace

LatencyMonitor::LatencyMonitor()
    : total_(kWindowSeconds),
      server_(kWindowSeconds),
      network_(kWindowSeconds),
      plugIn_(kWindowSeconds) {}

uint64_t LatencyMonitor::now() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void LatencyMonitor::add(uint64_t now, const FrameLatency& latency, uint64_t receiveTime) {
    // A receipt after now cannot be: the frame is not counted rather than counted negative.
    if (receiveTime == 0 || receiveTime > now) {
        return;
    }
    // Plug-in time runs from receipt to now: a receipt 2,000,000 ns earlier gives 2.0 ms, which is
    // added to the exposure-to-receive time for the total.
    const double plugInMs = static_cast<double>(now - receiveTime) / 1e6;
    const double totalMs = latency.exposureToReceiveMs + plugInMs;
    std::lock_guard<std::mutex> lock(mutex_);
    total_.Add(now, totalMs);
    server_.Add(now, latency.serverMs);
    network_.Add(now, latency.networkMs);
    plugIn_.Add(now, plugInMs);
    lastTotalMs_ = totalMs;
}

LatencySummary LatencyMonitor::summary(uint64_t now) const {
    LatencySummary out;
    std::lock_guard<std::mutex> lock(mutex_);
    out.frames = total_.Count(now);
    out.known = out.frames > 0;
    // With an empty window, every figure keeps its zero default.
    if (!out.known) {
        return out;
    }
    out.lastTotalMs = lastTotalMs_;
    out.total = figures(total_, now);
    out.server = figures(server_, now);
    out.network = figures(network_, now);
    out.plugIn = figures(plugIn_, now);
    return out;
}

void LatencyMonitor::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    total_.Clear();
    server_.Clear();
    network_.Clear();
    plugIn_.Clear();
    lastTotalMs_ = 0.0;
}

bool LatencyMonitor::lineDue(uint64_t now, double intervalSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto interval = static_cast<uint64_t>(intervalSeconds * 1e9);
    // Example with 1.0 s: a line at t makes a call at t+0.4 s false and one at t+1.0 s true. The
    // first call, or a now earlier than the last line, is always due and restarts the timer.
    if (lastLine_ != 0 && now >= lastLine_ && now - lastLine_ < interval) {
        return false;
    }
    lastLine_ = now;
    return true;
}

std::string LatencyMonitor::describe(const LatencySummary& s) {
    if (!s.known) {
        return "unknown";
    }
    char line[256];
    // snprintf cuts the text to 255 characters and zero-terminates it.
    std::snprintf(line, sizeof line,
                  "total p50 %.1f ms, p99 %.1f ms; server %.1f/%.1f ms, network %.1f/%.1f ms, "
                  "plug-in %.1f/%.1f ms (p50/p99, %zu frames)",
                  s.total.p50Ms, s.total.p99Ms, s.server.p50Ms, s.server.p99Ms, s.network.p50Ms,
                  s.network.p99Ms, s.plugIn.p50Ms, s.plugIn.p99Ms, s.frames);
    return line;
}
