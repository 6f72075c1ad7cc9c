/*
 * Manages a frame record's out-of-line arrays and its copies. The Reserve methods grow the marker,
 * other-marker and skeleton-body arrays and set ownsArrays_, and ReleaseArrays frees them only
 * when that flag is set. Assignment first releases this frame's arrays, then copies counts and the
 * valid inline entries, so a copy never points into another frame's storage. Clear zeroes counts
 * while keeping the arrays for the next unpack.
 */
#include "vorlink/MocapFrameOfData.h"

#include <cstring>
#include <new>

namespace {

// Grows only: a count that fits keeps the array, e.g. capacity 50 and count 30. A larger count
// allocates exactly count entries and frees the old array without copying it; a failed allocation
// leaves array and capacity as they were.
template <typename T>
bool Grow(T*& array, int32_t& capacity, int32_t count) {
    if (count <= capacity) {
        return true;
    }
    T* grown = new (std::nothrow) T[static_cast<size_t>(count)];
    if (grown == nullptr) {
        return false;
    }
    delete[] array;
    array = grown;
    capacity = count;
    return true;
}

// channelCount is copied as sent, but only 0 to 32 channels are copied: a count of 40 copies 32
// and -1 copies none.
void CopyAnalog(AnalogData& to, const AnalogData& from) {
    to.id = from.id;
    to.channelCount = from.channelCount;
    int channels = from.channelCount;
    if (channels < 0) {
        channels = 0;
    }
    if (channels > kMaxAnalogChannels) {
        channels = kMaxAnalogChannels;
    }
    std::memcpy(to.channels, from.channels, sizeof(AnalogChannelData) * channels);
}

// Bounds a count to [0, capacity] for use as a loop or copy length: -3 gives 0, and 1500 with
// capacity 1000 gives 1000.
int Clamp(int32_t count, int capacity) {
    if (count < 0) {
        return 0;
    }
    return count > capacity ? capacity : count;
}

}  // namespace

// These structs have no member initializers, so the constructor nulls every pointer and capacity
// that ReleaseArrays and Grow later read.
MocapFrameOfData::MocapFrameOfData() {
    for (MarkerSetData& set : markerSets) {
        set.name[0] = '\0';
        set.markerCount = 0;
        set.markers = nullptr;
        set.markerCapacity = 0;
    }
    for (SkeletonData& skeleton : skeletons) {
        skeleton.skeletonId = 0;
        skeleton.rigidBodyCount = 0;
        skeleton.rigidBodies = nullptr;
        skeleton.rigidBodyCapacity = 0;
    }
}

MocapFrameOfData::~MocapFrameOfData() {
    ReleaseArrays();
}

// Delegates to the default constructor first, so the pointers that assignment passes through
// ReleaseArrays are null.
MocapFrameOfData::MocapFrameOfData(const MocapFrameOfData& other) : MocapFrameOfData() {
    *this = other;
}

// Entries past a count are not part of the frame, so only the valid ones are copied; that
// keeps the per-frame cost in line with the frame's content rather than its 280 KB capacity.
MocapFrameOfData& MocapFrameOfData::operator=(const MocapFrameOfData& other) {
    // Without this check, ReleaseArrays would free the arrays of the very frame being copied from.
    if (this == &other) {
        return *this;
    }
    ReleaseArrays();
    frameNumber = other.frameNumber;

    markerSetCount = other.markerSetCount;
    for (int i = 0, n = Clamp(other.markerSetCount, kMaxMarkerSets); i < n; ++i) {
        std::memcpy(markerSets[i].name, other.markerSets[i].name, kNameBytes);
        markerSets[i].markerCount = other.markerSets[i].markerCount;
    }

    otherMarkerCount = other.otherMarkerCount;

    rigidBodyCount = other.rigidBodyCount;
    std::memcpy(rigidBodies, other.rigidBodies,
                sizeof(RigidBodyData) * Clamp(other.rigidBodyCount, kMaxRigidBodies));

    skeletonCount = other.skeletonCount;
    for (int i = 0, n = Clamp(other.skeletonCount, kMaxSkeletons); i < n; ++i) {
        skeletons[i].skeletonId = other.skeletons[i].skeletonId;
        skeletons[i].rigidBodyCount = other.skeletons[i].rigidBodyCount;
    }

    labeledMarkerCount = other.labeledMarkerCount;
    std::memcpy(labeledMarkers, other.labeledMarkers,
                sizeof(LabeledMarkerData) * Clamp(other.labeledMarkerCount, kMaxLabeledMarkers));

    forcePlateCount = other.forcePlateCount;
    for (int i = 0, n = Clamp(other.forcePlateCount, kMaxForcePlates); i < n; ++i) {
        CopyAnalog(forcePlates[i], other.forcePlates[i]);
    }
    deviceCount = other.deviceCount;
    for (int i = 0, n = Clamp(other.deviceCount, kDeviceCapacity); i < n; ++i) {
        CopyAnalog(devices[i], other.devices[i]);
    }

    timecode = other.timecode;
    timecodeSubframe = other.timecodeSubframe;
    timestamp = other.timestamp;
    std::memcpy(hostStamps, other.hostStamps, sizeof hostStamps);
    params = other.params;
    receiveTime = other.receiveTime;
    return *this;
}

// Only entries below the current counts are reset, so the cost follows the last frame's content;
// array pointers and capacities stay for reuse.
void MocapFrameOfData::Clear() {
    frameNumber = 0;
    for (int i = 0, n = Clamp(markerSetCount, kMaxMarkerSets); i < n; ++i) {
        markerSets[i].name[0] = '\0';
        markerSets[i].markerCount = 0;
    }
    markerSetCount = 0;
    otherMarkerCount = 0;
    for (int i = 0, n = Clamp(rigidBodyCount, kMaxRigidBodies); i < n; ++i) {
        rigidBodies[i] = RigidBodyData{};
    }
    rigidBodyCount = 0;
    for (int i = 0, n = Clamp(skeletonCount, kMaxSkeletons); i < n; ++i) {
        skeletons[i].skeletonId = 0;
        skeletons[i].rigidBodyCount = 0;
    }
    skeletonCount = 0;
    labeledMarkerCount = 0;
    forcePlateCount = 0;
    deviceCount = 0;
    timecode = 0;
    timecodeSubframe = 0;
    timestamp = 0.0;
    hostStamps[0] = hostStamps[1] = hostStamps[2] = 0;
    params = 0;
    receiveTime = 0;
}

void MocapFrameOfData::ReleaseArrays() {
    // A frame that never reserved, such as a copy, skips walking its 200 marker sets and 100
    // skeletons.
    if (!ownsArrays_) {
        return;
    }
    ownsArrays_ = false;
    for (MarkerSetData& set : markerSets) {
        if (set.markers != nullptr) {
            delete[] set.markers;
            set.markers = nullptr;
            set.markerCapacity = 0;
        }
    }
    delete[] otherMarkers;
    otherMarkers = nullptr;
    otherMarkerCapacity = 0;
    for (SkeletonData& skeleton : skeletons) {
        if (skeleton.rigidBodies != nullptr) {
            delete[] skeleton.rigidBodies;
            skeleton.rigidBodies = nullptr;
            skeleton.rigidBodyCapacity = 0;
        }
    }
}

// markerSet must be in [0, kMaxMarkerSets). The flag is set before Grow, so even a failed grow
// leaves ReleaseArrays walking the arrays.
bool MocapFrameOfData::ReserveMarkers(int markerSet, int32_t count) {
    MarkerSetData& set = markerSets[markerSet];
    ownsArrays_ = ownsArrays_ || count > 0;
    return Grow(set.markers, set.markerCapacity, count);
}

bool MocapFrameOfData::ReserveOtherMarkers(int32_t count) {
    ownsArrays_ = ownsArrays_ || count > 0;
    return Grow(otherMarkers, otherMarkerCapacity, count);
}

bool MocapFrameOfData::ReserveSkeletonBodies(int skeleton, int32_t count) {
    SkeletonData& s = skeletons[skeleton];
    ownsArrays_ = ownsArrays_ || count > 0;
    return Grow(s.rigidBodies, s.rigidBodyCapacity, count);
}
