#pragma once

// The server's model definitions (answer to VLK_REQUEST_MODELDEF). The system reads only the
// rigid-body descriptions: their names and streaming ids. Records start zero-filled and own
// every array hanging from them; a DataDescriptions owns its records.

#include <cstdint>

constexpr int kMaxDataDescriptions = 200;
constexpr int kMaxSkeletonDescriptionBodies = 200;
constexpr int kMaxDescriptionChannels = 32;

enum DescriptionType : int32_t {
    Descriptor_MarkerSet = 0,
    Descriptor_RigidBody = 1,
    Descriptor_Skeleton = 2,
    Descriptor_ForcePlate = 3,
    Descriptor_Device = 4,
};

struct MarkerSetDescription {
    char name[256] = {};
    int32_t markerCount = 0;
    char** markerNames = nullptr;  // markerCount pointers, each to a 256-byte name

    MarkerSetDescription() = default;
    ~MarkerSetDescription();
    MarkerSetDescription(const MarkerSetDescription&) = delete;
    MarkerSetDescription& operator=(const MarkerSetDescription&) = delete;
};

struct RigidBodyDescription {
    char name[256] = {};                                   // empty from protocol 1.x servers
    int32_t id = 0;                                        // streaming id, as in RigidBodyData::id
    int32_t parentId = 0;                                  // as sent
    float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;  // as sent
    int32_t markerCount = 0;
    float (*markerPositions)[3] = nullptr;  // markerCount positions, or null
    int32_t* markerLabels = nullptr;        // markerCount labels, or null

    RigidBodyDescription() = default;
    ~RigidBodyDescription();
    RigidBodyDescription(const RigidBodyDescription&) = delete;
    RigidBodyDescription& operator=(const RigidBodyDescription&) = delete;
};

struct SkeletonDescription {
    char name[256] = {};
    int32_t id = 0;
    int32_t rigidBodyCount = 0;
    RigidBodyDescription rigidBodies[kMaxSkeletonDescriptionBodies];
};

struct ForcePlateDescription {
    int32_t id = 0;
    char serialNo[128] = {};
    uint32_t header[5] = {};         // five words as sent
    uint32_t calibration[144] = {};  // as sent
    uint32_t corners[12] = {};       // as sent
    int32_t plateType = 0;
    int32_t channelDataType = 0;
    int32_t channelCount = 0;
    char channelNames[kMaxDescriptionChannels][256] = {};
};

struct DeviceDescription {
    int32_t id = 0;
    char name[128] = {};
    char serialNo[128] = {};
    int32_t deviceType = 0;
    int32_t channelDataType = 0;
    int32_t channelCount = 0;
    char channelNames[kMaxDescriptionChannels][256] = {};
};

// One entry: its type and the record of that type (all null when the type is unknown).
struct DataDescription {
    int32_t type = 0;
    MarkerSetDescription* markerSet = nullptr;
    RigidBodyDescription* rigidBody = nullptr;
    SkeletonDescription* skeleton = nullptr;
    ForcePlateDescription* forcePlate = nullptr;
    DeviceDescription* device = nullptr;
};

struct DataDescriptions {
    int32_t count = 0;
    DataDescription descriptions[kMaxDataDescriptions];

    DataDescriptions() = default;
    ~DataDescriptions();
    DataDescriptions(const DataDescriptions&) = delete;
    DataDescriptions& operator=(const DataDescriptions&) = delete;
};

// Unpacks a VLK_MODELDEF payload laid out for the server's protocol version (four numbers,
// major first). The payload is copied and the copy walked; nothing outside it is read.
// Returns a new table owned by the caller, or null: when memory cannot be obtained, when the
// major version is 0, or when the payload is malformed (an Error log line: more than 200
// entries, more than 200 skeleton bodies, more than 32 channel names, a negative count, a
// read past the payload). Texts longer than their field are cut. An unknown type code stops
// the walk: it and every following entry keep that type with no record.
DataDescriptions* UnpackModelDefinitions(const uint8_t* payload, int nDataBytes,
                                         const uint8_t* protocolVersion);
