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

// Everything but the bodies, from either kind of frame (the fields share their names).
template <typename Frame>
void CopyScalars(const Frame& from, QueuedFrame* to) {
    to->frameNumber = from.frameNumber;
    to->timestamp = from.timestamp;
    std::memcpy(to->hostStamps, from.hostStamps, sizeof to->hostStamps);
    to->timecode = from.timecode;
    to->timecodeSubframe = from.timecodeSubframe;
    to->params = from.params;
    to->receiveTime = from.receiveTime;
    to->skeletonCount = from.skeletonCount;
    to->labeledMarkerCount = from.labeledMarkerCount;
    to->forcePlateCount = from.forcePlateCount;
    to->deviceCount = from.deviceCount;
}

}  // namespace

bool QueuedFrame::Assign(const MocapFrameOfData& frame) {
    CopyScalars(frame, this);
    const int32_t count = std::clamp<int32_t>(frame.rigidBodyCount, 0, kMaxRigidBodies);
    return CopyBodies(rigidBodies, frame.rigidBodies, static_cast<size_t>(count));
}

bool QueuedFrame::Assign(const QueuedFrame& other) {
    if (this == &other) {
        return true;
    }
    CopyScalars(other, this);
    const size_t count = std::min<size_t>(other.rigidBodies.size(), kMaxRigidBodies);
    return CopyBodies(rigidBodies, other.rigidBodies.data(), count);
}
