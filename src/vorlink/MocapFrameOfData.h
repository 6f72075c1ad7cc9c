#pragma once

#include <cstdint>

// One unpacked frame of the tracking stream. A flat record with fixed-capacity inline arrays
// (about 280 KB); the frame queue keeps only what its consumers read of it (QueuedFrame).
//
// Positions are in server units, orientations are quaternions (x, y, z, w).
//
// Ownership of the out-of-line arrays (marker-set positions, other markers, skeleton bodies):
// they belong to the frame object that the unpacker filled and are reused (grown when too
// small) by the next unpack into the same object. A copy of a frame (copy constructor or
// assignment) carries the counts and every valid inline entry but none of those arrays: its
// pointers are null.

constexpr int kMaxMarkerSets = 200;
constexpr int kMaxRigidBodies = 1000;
constexpr int kMaxSkeletons = 100;
constexpr int kMaxLabeledMarkers = 1000;
constexpr int kMaxForcePlates = 8;
constexpr int kMaxDevices = 8;       // accepted in a frame
constexpr int kDeviceCapacity = 32;  // room in the record
constexpr int kMaxAnalogChannels = 32;
constexpr int kMaxAnalogFrames = 30;
constexpr int kMaxLegacyBodyMarkers = 20;  // per rigid body, protocol before 3
constexpr int kNameBytes = 256;

using MarkerData = float[3];

struct RigidBodyData {
    int32_t id = 0;  // streaming id, as listed in the model definitions
    float x, y, z;
    float qx, qy, qz, qw;
    float meanError;
    int16_t params = 0;  // flags as sent (0 when the layout has none)
};

struct MarkerSetData {
    char name[kNameBytes];
    int32_t markerCount;
    MarkerData* markers;     // markerCount positions; owned by the frame that was unpacked
    int32_t markerCapacity;  // entries allocated behind markers
};

struct SkeletonData {
    int32_t skeletonId;
    int32_t rigidBodyCount;
    RigidBodyData* rigidBodies;  // rigidBodyCount bodies; owned by the frame that was unpacked
    int32_t rigidBodyCapacity;
};

struct LabeledMarkerData {
    int32_t id;
    float x, y, z;
    float size;
    int16_t params;
    float residual;
};

struct AnalogChannelData {
    int32_t frameCount;
    float values[kMaxAnalogFrames];
};

// A force plate or a device.
struct AnalogData {
    int32_t id;
    int32_t channelCount;
    AnalogChannelData channels[kMaxAnalogChannels];
};

struct MocapFrameOfData {
    int32_t frameNumber = 0;

    int32_t markerSetCount = 0;
    MarkerSetData markerSets[kMaxMarkerSets];

    int32_t otherMarkerCount = 0;
    MarkerData* otherMarkers = nullptr;  // owned by the frame that was unpacked
    int32_t otherMarkerCapacity = 0;

    int32_t rigidBodyCount = 0;
    RigidBodyData rigidBodies[kMaxRigidBodies];

    int32_t skeletonCount = 0;
    SkeletonData skeletons[kMaxSkeletons];

    int32_t labeledMarkerCount = 0;
    LabeledMarkerData labeledMarkers[kMaxLabeledMarkers];

    int32_t forcePlateCount = 0;
    AnalogData forcePlates[kMaxForcePlates];

    int32_t deviceCount = 0;
    AnalogData devices[kDeviceCapacity];

    uint32_t timecode = 0;
    uint32_t timecodeSubframe = 0;
    double timestamp = 0.0;  // server time of the frame, seconds
    uint64_t hostStamps[3] = {0, 0, 0};
    int16_t params = 0;
    // Not on the wire: our steady clock (nanoseconds) when the datagram was received, set by the
    // receiving thread; 0 when unknown.
    uint64_t receiveTime = 0;

    MocapFrameOfData();
    ~MocapFrameOfData();
    // Copies the counts and the valid entries of each inline array; the copy owns no arrays.
    MocapFrameOfData(const MocapFrameOfData& other);
    MocapFrameOfData& operator=(const MocapFrameOfData& other);

    // Back to an empty frame: counts and scalars zero; owned arrays kept for reuse.
    void Clear();
    // Frees every owned array (markers, other markers, skeleton bodies).
    void ReleaseArrays();

    // Storage for the out-of-line arrays, owned by this frame: an array whose capacity fits is
    // kept. Each returns false (and leaves the record unchanged) when memory cannot be had.
    bool ReserveMarkers(int markerSet, int32_t count);
    bool ReserveOtherMarkers(int32_t count);
    bool ReserveSkeletonBodies(int skeleton, int32_t count);

  private:
    bool ownsArrays_ = false;  // some array was allocated since the last release
};
