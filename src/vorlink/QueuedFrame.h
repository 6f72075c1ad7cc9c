#pragma once

#include <cstdint>
#include <vector>

#include "vorlink/MocapFrameOfData.h"

// The part of a frame that the consumers of the frame queue read: its number and times, the
// server's stamps, the timecode and the rigid bodies. The bodies are held by count, so a queued
// frame of one body is a few hundred bytes rather than a whole MocapFrameOfData.
//
// Storage is kept for reuse: Assign never releases body storage, and FrameQueue swaps a popped
// frame with the consumer's, so a steady stream of pushes and pops allocates only until every
// slot and the consumer's frame have held the stream's body count once.
struct QueuedFrame {
    int32_t frameNumber = 0;
    double timestamp = 0.0;              // server time of the frame, seconds
    uint64_t hostStamps[3] = {0, 0, 0};  // server clock ticks (see FrameLatency)
    uint32_t timecode = 0;               // as sent
    uint32_t timecodeSubframe = 0;
    int16_t params = 0;  // frame flags as sent
    // Our steady clock (nanoseconds) when the datagram was received; 0 when unknown.
    uint64_t receiveTime = 0;
    // The counts of what the frame carried besides rigid bodies, as sent; only reported
    // (orra-vorlink-probe shows them), the entries themselves are not kept.
    int32_t skeletonCount = 0;
    int32_t labeledMarkerCount = 0;
    int32_t forcePlateCount = 0;
    int32_t deviceCount = 0;
    // The frame's rigid bodies in the order sent, at most kMaxRigidBodies (server units).
    std::vector<RigidBodyData> rigidBodies;

    // Becomes a copy of those fields of frame; its rigidBodyCount is read as 0 when negative and
    // capped at kMaxRigidBodies. False (and the bodies left empty) only when the body storage
    // cannot be had.
    bool Assign(const MocapFrameOfData& frame);
    // Becomes a copy of other, reusing this frame's body storage.
    bool Assign(const QueuedFrame& other);
};
