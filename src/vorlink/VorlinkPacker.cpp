/*
 * Serializes a MocapFrameOfData or a DataDescriptions table into a byte vector laid out for one
 * protocol version. A Writer bound to the caller's vector clears it on construction, then appends
 * little-endian integers, floats as their raw bits, and NUL-terminated texts. PackFrame and
 * PackModelDefinitions each build one Writer and walk their record in wire order, handing bodies,
 * analog data and descriptions to helpers that get the same Version. The Version comes from the
 * first two protocol bytes, and its gates decide which fields exist. Loops over record arrays are
 * clamped with Bounded, so a count never reads past an array's capacity.
 */
#include "vorlink/VorlinkPacker.h"

#include <cstring>

namespace {

// Holds the output vector by reference and clears it in the constructor, so each payload starts
// empty and replaces what the vector held. Values go out least significant byte first: U16(0x1234)
// pushes 0x34 then 0x12. Wider values are split into halves, low half first.
class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) { out_.clear(); }

    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xff));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v & 0xffff));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v & 0xffffffffu));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // memcpy moves the float's bit pattern into an integer without breaking aliasing rules, so the
    // float travels as its 32 raw bits in little-endian order.
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        U64(bits);
    }
    // A text from a fixed field: up to its NUL or the field's end, then a NUL.
    void Text(const char* text, size_t field) {
        // The scan stops at field as well as at NUL, so a name that fills its whole array without
        // a NUL is never read past its end. With field 256 and no NUL, this writes 256 bytes and
        // then the added NUL, 257 in all.
        size_t length = 0;
        while (length < field && text[length] != '\0') {
            ++length;
        }
        out_.insert(out_.end(), text, text + length);
        U8(0);
    }

  private:
    std::vector<uint8_t>& out_;
};

// Clamps a record's count into [0, capacity] for use as a loop limit: -3 gives 0, and 7 with
// capacity 5 gives 5. Where the raw count is written first, the entries that follow can be fewer
// than the count says.
int Bounded(int32_t count, int capacity) {
    if (count < 0) {
        return 0;
    }
    return count < capacity ? count : capacity;
}

// atLeast compares the major number first and the minor number only on a tie. So 3.0 passes
// atLeast(2, 9), 2.6 passes atLeast(2, 6), and 2.5 fails it.
struct Version {
    int major;
    int minor;
    bool atLeast(int m, int n) const { return major > m || (major == m && minor >= n); }
};

// Writes the id, the position and the quaternion in x, y, z, w order, then the tail that depends
// on the version. The same helper serves free rigid bodies and skeleton bones.
void PackBody(Writer& w, const RigidBodyData& body, Version v, const FramePackOptions& options) {
    w.I32(body.id);
    w.F32(body.x);
    w.F32(body.y);
    w.F32(body.z);
    w.F32(body.qx);
    w.F32(body.qy);
    w.F32(body.qz);
    w.F32(body.qw);
    // Before protocol 3 the layout lists markers inside each body, but the record keeps none, so
    // legacyMarkersPerBody makes them up: marker i sits at body x + i. Version 2 then adds ids
    // 1..n and a fixed size of 0.014 for each. Version 1 carries only the positions. A negative
    // setting writes that negative count and no markers.
    if (v.major < 3) {
        int markers = options.legacyMarkersPerBody;
        w.I32(markers);
        for (int i = 0; i < markers; ++i) {  // positions near the body
            w.F32(body.x + static_cast<float>(i));
            w.F32(body.y);
            w.F32(body.z);
        }
        if (v.major == 2) {
            for (int i = 0; i < markers; ++i) {
                w.I32(i + 1);
            }
            for (int i = 0; i < markers; ++i) {
                w.F32(0.014f);
            }
        }
    }
    // meanError is written in every version. The 16-bit params field exists only from 2.6.
    w.F32(body.meanError);
    if (v.atLeast(2, 6)) {
        w.I16(body.params);
    }
}

// Writes the raw channel count, then at most kMaxAnalogChannels channels. Each channel gives its
// raw frameCount, then at most kMaxAnalogFrames values.
void PackAnalog(Writer& w, const AnalogData& analog) {
    w.I32(analog.id);
    w.I32(analog.channelCount);
    for (int c = 0; c < Bounded(analog.channelCount, kMaxAnalogChannels); ++c) {
        const AnalogChannelData& channel = analog.channels[c];
        w.I32(channel.frameCount);
        for (int f = 0; f < Bounded(channel.frameCount, kMaxAnalogFrames); ++f) {
            w.F32(channel.values[f]);
        }
    }
}

// A null positions array writes zeros, so the byte count still matches the count written before
// it. count must already be non-negative.
void PackPositions(Writer& w, const MarkerData* positions, int count) {
    for (int i = 0; i < count; ++i) {
        w.F32(positions ? positions[i][0] : 0.0f);
        w.F32(positions ? positions[i][1] : 0.0f);
        w.F32(positions ? positions[i][2] : 0.0f);
    }
}

// The name is present only from protocol 2. From protocol 3 the markers follow as two separate
// lists, all positions first and then all labels, and a null array writes zeros in its place.
void PackRigidBodyDescription(Writer& w, const RigidBodyDescription& body, Version v) {
    if (v.major >= 2) {
        w.Text(body.name, sizeof body.name);
    }
    w.I32(body.id);
    w.I32(body.parentId);
    w.F32(body.offsetX);
    w.F32(body.offsetY);
    w.F32(body.offsetZ);
    if (v.major >= 3) {
        int markers = body.markerCount > 0 ? body.markerCount : 0;
        w.I32(markers);
        for (int i = 0; i < markers; ++i) {
            for (int k = 0; k < 3; ++k) {
                w.F32(body.markerPositions ? body.markerPositions[i][k] : 0.0f);
            }
        }
        for (int i = 0; i < markers; ++i) {
            w.I32(body.markerLabels ? body.markerLabels[i] : 0);
        }
    }
}

// Unlike the frame counts, the clamped value is what gets written here, so the reader finds
// exactly n names. Each name is read from a 256-byte field.
void PackChannelNames(Writer& w, int32_t count, const char (*names)[256]) {
    int n = Bounded(count, kMaxDescriptionChannels);
    w.I32(n);
    for (int i = 0; i < n; ++i) {
        w.Text(names[i], 256);
    }
}

}  // namespace

// protocolVersion[0] is the major number and [1] the minor one, so the caller must pass at least
// two bytes.
void PackFrame(const MocapFrameOfData& frame, const uint8_t* protocolVersion,
               std::vector<uint8_t>& payload, const FramePackOptions& options) {
    Version v{protocolVersion[0], protocolVersion[1]};
    Writer w(payload);
    w.I32(frame.frameNumber);

    w.I32(frame.markerSetCount);
    for (int i = 0; i < Bounded(frame.markerSetCount, kMaxMarkerSets); ++i) {
        const MarkerSetData& set = frame.markerSets[i];
        w.Text(set.name, sizeof set.name);
        // A negative marker count becomes 0, so the written count and the position list (zeros if
        // set.markers is null) agree.
        int markers = set.markerCount > 0 ? set.markerCount : 0;
        w.I32(markers);
        PackPositions(w, set.markers, markers);
    }

    // The count is forced to 0 when the array is missing, so the count and the list stay
    // consistent.
    int others =
        frame.otherMarkers != nullptr && frame.otherMarkerCount > 0 ? frame.otherMarkerCount : 0;
    w.I32(others);
    PackPositions(w, frame.otherMarkers, others);

    w.I32(frame.rigidBodyCount);
    for (int i = 0; i < Bounded(frame.rigidBodyCount, kMaxRigidBodies); ++i) {
        PackBody(w, frame.rigidBodies[i], v, options);
    }

    // Skeletons exist from 2.1. Their bones go through PackBody, so they get the same legacy
    // marker lists and params gates as free rigid bodies.
    if (v.atLeast(2, 1)) {
        w.I32(frame.skeletonCount);
        for (int s = 0; s < Bounded(frame.skeletonCount, kMaxSkeletons); ++s) {
            const SkeletonData& skeleton = frame.skeletons[s];
            int bodies = skeleton.rigidBodies != nullptr && skeleton.rigidBodyCount > 0
                             ? skeleton.rigidBodyCount
                             : 0;
            w.I32(skeleton.skeletonId);
            w.I32(bodies);
            for (int b = 0; b < bodies; ++b) {
                PackBody(w, skeleton.rigidBodies[b], v, options);
            }
        }
    }

    // Labeled markers exist from 2.3. Inside each one, params is added from 2.6 and residual from
    // 3.
    if (v.atLeast(2, 3)) {
        w.I32(frame.labeledMarkerCount);
        for (int i = 0; i < Bounded(frame.labeledMarkerCount, kMaxLabeledMarkers); ++i) {
            const LabeledMarkerData& marker = frame.labeledMarkers[i];
            w.I32(marker.id);
            w.F32(marker.x);
            w.F32(marker.y);
            w.F32(marker.z);
            w.F32(marker.size);
            if (v.atLeast(2, 6)) {
                w.I16(marker.params);
            }
            if (v.major >= 3) {
                w.F32(marker.residual);
            }
        }
    }

    // Force plates exist from 2.9.
    if (v.atLeast(2, 9)) {
        w.I32(frame.forcePlateCount);
        for (int i = 0; i < Bounded(frame.forcePlateCount, kMaxForcePlates); ++i) {
            PackAnalog(w, frame.forcePlates[i]);
        }
    }
    // From 3, device data takes the slot where older versions carry the latency float.
    if (v.major >= 3) {
        w.I32(frame.deviceCount);
        for (int i = 0; i < Bounded(frame.deviceCount, kDeviceCapacity); ++i) {
            PackAnalog(w, frame.devices[i]);
        }
    } else {
        w.F32(options.latency);
    }

    w.U32(frame.timecode);
    w.U32(frame.timecodeSubframe);
    // From 2.7 the timestamp is an 8-byte double taken from the frame. Earlier versions carry a
    // 4-byte float from the options instead.
    if (v.atLeast(2, 7)) {
        w.F64(frame.timestamp);
    } else {
        w.F32(options.legacyTimestamp);
    }
    if (v.major >= 3) {
        for (uint64_t stamp : frame.hostStamps) {
            w.U64(stamp);
        }
    }
    w.I16(frame.params);
    // A zero word closes the payload as the end-of-data marker.
    w.U32(0);  // end of data
}

void PackModelDefinitions(const DataDescriptions& table, const uint8_t* protocolVersion,
                          std::vector<uint8_t>& payload) {
    Version v{protocolVersion[0], protocolVersion[1]};
    Writer w(payload);
    // The clamped count is written, so exactly count entries follow.
    int count = Bounded(table.count, kMaxDataDescriptions);
    w.I32(count);
    for (int i = 0; i < count; ++i) {
        const DataDescription& entry = table.descriptions[i];
        // The type is written first, so an unknown type still takes four bytes and nothing more.
        w.I32(entry.type);
        switch (entry.type) {
            case Descriptor_MarkerSet: {
                // A static, default-constructed description stands in for a null pointer, so the
                // entry keeps the same layout as a real one. The same holds for the other types
                // below.
                static const MarkerSetDescription kEmpty;
                const MarkerSetDescription& set = entry.markerSet ? *entry.markerSet : kEmpty;
                w.Text(set.name, sizeof set.name);
                int markers =
                    set.markerNames != nullptr && set.markerCount > 0 ? set.markerCount : 0;
                w.I32(markers);
                for (int m = 0; m < markers; ++m) {
                    w.Text(set.markerNames[m], 256);
                }
                break;
            }
            case Descriptor_RigidBody: {
                static const RigidBodyDescription kEmpty;
                PackRigidBodyDescription(w, entry.rigidBody ? *entry.rigidBody : kEmpty, v);
                break;
            }
            case Descriptor_Skeleton: {
                // Writes a lone NUL as the name, then id 0 and a body count of 0. This is the
                // layout of a skeleton with an empty name and no bones.
                if (entry.skeleton == nullptr) {
                    w.U8(0);
                    w.I32(0);
                    w.I32(0);
                    break;
                }
                const SkeletonDescription& skeleton = *entry.skeleton;
                w.Text(skeleton.name, sizeof skeleton.name);
                w.I32(skeleton.id);
                int bodies = Bounded(skeleton.rigidBodyCount, kMaxSkeletonDescriptionBodies);
                w.I32(bodies);
                for (int b = 0; b < bodies; ++b) {
                    PackRigidBodyDescription(w, skeleton.rigidBodies[b], v);
                }
                break;
            }
            case Descriptor_ForcePlate: {
                static const ForcePlateDescription kEmpty;
                const ForcePlateDescription& plate = entry.forcePlate ? *entry.forcePlate : kEmpty;
                w.I32(plate.id);
                w.Text(plate.serialNo, sizeof plate.serialNo);
                // header, calibration and corners are written word by word in array order. Their
                // lengths are fixed by the array types.
                for (uint32_t word : plate.header) {
                    w.U32(word);
                }
                for (uint32_t word : plate.calibration) {
                    w.U32(word);
                }
                for (uint32_t word : plate.corners) {
                    w.U32(word);
                }
                w.I32(plate.plateType);
                w.I32(plate.channelDataType);
                PackChannelNames(w, plate.channelCount, plate.channelNames);
                break;
            }
            case Descriptor_Device: {
                static const DeviceDescription kEmpty;
                const DeviceDescription& device = entry.device ? *entry.device : kEmpty;
                w.I32(device.id);
                w.Text(device.name, sizeof device.name);
                w.Text(device.serialNo, sizeof device.serialNo);
                w.I32(device.deviceType);
                w.I32(device.channelDataType);
                PackChannelNames(w, device.channelCount, device.channelNames);
                break;
            }
            default:
                break;  // an unknown type has no body
        }
    }
}
