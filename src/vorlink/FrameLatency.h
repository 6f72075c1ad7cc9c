#pragma once

// How old a frame is, from the server's stamps and our receipt time. A frame from a protocol 3
// server carries hostStamps in the server's clock ticks: [0] the cameras' mid-exposure, [1] the
// server receiving the camera data, [2] the server sending the frame. The server announces its
// ticks per second in the connection info of its server information.

#include <cstdint>

#include "vorlink/MocapFrameOfData.h"
#include "vorlink/QueuedFrame.h"
#include "vorlink/ServerClockMapping.h"

struct FrameLatency {
    double serverMs = 0.0;             // exposure [0] to transmit [2], on the server's clock
    double networkMs = 0.0;            // transmit [2] to our receipt, through the mapping
    double exposureToReceiveMs = 0.0;  // exposure [0] to our receipt, through the mapping

    // Longest server time or network time taken for real; anything longer is a clock that
    // jumped or a stamp that means something else.
    static constexpr double kMaxPlausibleMs = 1000.0;
    // How far the network time may come out below zero (the mapping is good to about half a
    // round trip) before it is taken as a sign of a clock that jumped.
    static constexpr double kNegativeToleranceMs = 1.0;

    // Fills *latency and returns true when the frame's latency is known: a receipt time, stamps
    // [0] and [2] set and in order ([1] between them when set), a server that announced its
    // frequency, a mapping estimate, and plausible results. Never locks; any thread.
    static bool Measure(const QueuedFrame& frame, const ServerClockMapping& mapping,
                        FrameLatency* latency) {
        return Measure(frame.hostStamps, frame.receiveTime, mapping, latency);
    }
    static bool Measure(const MocapFrameOfData& frame, const ServerClockMapping& mapping,
                        FrameLatency* latency) {
        return Measure(frame.hostStamps, frame.receiveTime, mapping, latency);
    }
    // The same from a frame's three stamps and its receipt time (0: unknown).
    static bool Measure(const uint64_t (&hostStamps)[3], uint64_t receiveTime,
                        const ServerClockMapping& mapping, FrameLatency* latency);
};
