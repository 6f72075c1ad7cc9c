/*
 * Turns a frame's three server stamps and its receipt time into three latencies, using the clock
 * mapping's current estimate to place server ticks on the receipt clock. Missing, disordered or
 * implausible input gives false and leaves *latency untouched.
 */
#include "vorlink/FrameLatency.h"

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;

}  // namespace

bool FrameLatency::Measure(const uint64_t (&hostStamps)[3], uint64_t receiveTime,
                           const ServerClockMapping& mapping, FrameLatency* latency) {
    const uint64_t exposure = hostStamps[0];
    const uint64_t received = hostStamps[1];
    const uint64_t sent = hostStamps[2];
    if (latency == nullptr || receiveTime == 0 || exposure == 0 || sent == 0 || sent < exposure ||
        (received != 0 && (received < exposure || received > sent))) {
        return false;
    }
    const ServerClockMapping::Estimate estimate = mapping.Current();
    if (!estimate.valid || estimate.serverFrequency == 0) {
        return false;
    }
    int64_t exposureAt = 0;
    int64_t sentAt = 0;
    if (!ServerClockMapping::Map(estimate, exposure, &exposureAt) ||
        !ServerClockMapping::Map(estimate, sent, &sentAt)) {
        return false;
    }
    const int64_t receivedAt = static_cast<int64_t>(receiveTime);
    FrameLatency result;
    // Ticks to milliseconds: 5000 ticks at 1000000 ticks per second give 5.0 ms.
    result.serverMs = static_cast<double>(sent - exposure) * 1000.0 /
                      static_cast<double>(estimate.serverFrequency);
    // The mapped times and receiveTime are both nanoseconds, so 2500000 ns apart gives 2.5 ms.
    result.networkMs = static_cast<double>(receivedAt - sentAt) / kNanosecondsPerMillisecond;
    result.exposureToReceiveMs =
        static_cast<double>(receivedAt - exposureAt) / kNanosecondsPerMillisecond;
    // A network time of -0.5 ms passes; -1.5 ms fails.
    if (result.serverMs > kMaxPlausibleMs || result.networkMs > kMaxPlausibleMs ||
        result.networkMs < -kNegativeToleranceMs) {
        return false;
    }
    *latency = result;
    return true;
}
