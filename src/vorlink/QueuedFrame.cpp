#include "vorlink/QueuedFrame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// resize() keeps the capacity it has, so a slot that once held this many bodies never
// allocates again for them.
bool CopyBodies(std::vector<RigidBodyData>& to, const RigidBodyData* from, size_t count) {
    try {
        to.resize(count);
    } catch (const std::bad_alloc&) {
        to.clear();
        return false;
    }
    if (count > 0) {
        std::memcpy(to.data(), from, count * sizeof(RigidBodyData));
    }
    return true;
}

}  // namespace

bool QueuedFrame::Assign(const MocapFrameOfData& frame) {
    frameNumber = frame.frameNumber;
    timestamp = frame.timestamp;
    std::memcpy(hostStamps, frame.hostStamps, sizeof hostStamps);
    timecode = frame.timecode;
    timecodeSubframe = frame.timecodeSubframe;
    params = frame.params;
    receiveTime = frame.receiveTime;
    skeletonCount = frame.skeletonCount;
    labeledMarkerCount = frame.labeledMarkerCount;
    forcePlateCount = frame.forcePlateCount;
    deviceCount = frame.deviceCount;
    const int32_t count = std::clamp<int32_t>(frame.rigidBodyCount, 0, kMaxRigidBodies);
    return CopyBodies(rigidBodies, frame.rigidBodies, static_cast<size_t>(count));
}

bool QueuedFrame::Assign(const QueuedFrame& other) {
    if (this == &other) {
        return true;
    }
    frameNumber = other.frameNumber;
    timestamp = other.timestamp;
    std::memcpy(hostStamps, other.hostStamps, sizeof hostStamps);
    timecode = other.timecode;
    timecodeSubframe = other.timecodeSubframe;
    params = other.params;
    receiveTime = other.receiveTime;
    skeletonCount = other.skeletonCount;
    labeledMarkerCount = other.labeledMarkerCount;
    forcePlateCount = other.forcePlateCount;
    deviceCount = other.deviceCount;
    const size_t count = std::min<size_t>(other.rigidBodies.size(), kMaxRigidBodies);
    return CopyBodies(rigidBodies, other.rigidBodies.data(), count);
}
