/*
 * Decodes one frame-of-data payload into a MocapFrameOfData for a given protocol version.
 * UnpackFrame checks its arguments, wraps the payload in a ByteReader and hands Unpack a Layout of
 * version switches; Unpack reads, in wire order, marker sets, unlabeled markers, rigid bodies,
 * skeletons, labeled markers, force plates, devices, then timecode, timestamp, host stamps and
 * params. Counts are checked against a fixed maximum or the bytes left before they index or grow
 * an array, and a failure logs a message and yields kUnpackFrameFailed. The frame's arrays persist
 * across calls, so sections a version lacks have their counts set to zero.
 */
#include "vorlink/UnpackFrame.h"

#include "vorlink/ByteReader.h"
#include "vorlink/VorlinkLog.h"

using vorlink_detail::ByteReader;

namespace {

// Layout switches of one protocol version.
struct Layout {
    int major;
    bool skeletons;       // since 2.1
    bool labeledMarkers;  // since 2.3
    bool params;          // since 2.6: rigid-body and labeled-marker params
    bool timestamp64;     // since 2.7
    bool forcePlates;     // since 2.9
    bool since3;          // devices, residual, host stamps; no latency, no per-body markers
};

// Example: version 2.6 turns on skeletons, labeledMarkers and params and leaves timestamp64,
// forcePlates and since3 off; any major above 2 turns every switch on.
Layout LayoutFor(const uint8_t* version) {
    int major = version[0];
    int minor = version[1];
    auto since = [&](int m) { return major > 2 || (major == 2 && minor >= m); };
    return Layout{major, since(1), since(3), since(6), since(7), since(9), major >= 3};
}

// The text goes through "%s" so it is never read as a format; returning false lets callers write
// return Fail(...).
bool Fail(const char* text) {
    LogMessage(kVorlinkLogError, "%s", text);
    return false;
}

const char kBytesExceeded[] = "[Client] Packet data bytes exceeded.";

bool ReadRigidBody(ByteReader& in, const Layout& layout, RigidBodyData& body) {
    // These reads are not checked one by one; the Failed() test below catches any that ran past
    // the end.
    in.ReadI32(body.id);
    in.ReadF32(body.x);
    in.ReadF32(body.y);
    in.ReadF32(body.z);
    in.ReadF32(body.qx);
    in.ReadF32(body.qy);
    in.ReadF32(body.qz);
    in.ReadF32(body.qw);
    if (!layout.since3) {
        int32_t markers = 0;
        if (!in.ReadI32(markers)) {
            return Fail(kBytesExceeded);
        }
        // Older servers list each body's markers inline; more than the documented 20 (or a
        // negative count) cannot be a real body and cannot be walked past safely.
        if (static_cast<uint32_t>(markers) > kMaxLegacyBodyMarkers) {
            return Fail("[Client] rigid body marker count out of range error.");
        }
        // Example: 5 markers skip 100 bytes in 2.x and 60 in other majors below 3.
        size_t perMarker = layout.major == 2 ? 20 : 12;  // positions, then ids and sizes in 2.x
        in.Skip(perMarker * static_cast<size_t>(markers));
    }
    in.ReadF32(body.meanError);
    if (layout.params) {
        // Before 2.6 body.params is not written and keeps its earlier value.
        in.ReadI16(body.params);
    }
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return true;
}

bool ReadAnalog(ByteReader& in, AnalogData& analog) {
    int32_t channels = 0;
    in.ReadI32(analog.id);
    if (!in.ReadI32(channels)) {
        return Fail(kBytesExceeded);
    }
    // The unsigned cast turns a negative count into a huge one, so one test rejects both negative
    // and too large counts.
    if (static_cast<uint32_t>(channels) > kMaxAnalogChannels) {
        return Fail("[Client] analog channel count out of range error.");
    }
    analog.channelCount = channels;
    for (int c = 0; c < channels; ++c) {
        AnalogChannelData& channel = analog.channels[c];
        int32_t frames = 0;
        if (!in.ReadI32(frames)) {
            return Fail(kBytesExceeded);
        }
        if (static_cast<uint32_t>(frames) > kMaxAnalogFrames) {
            return Fail("[Client] analog frame count out of range error.");
        }
        channel.frameCount = frames;
        // Values are read without a check each; the Failed() test after the channel loop reports a
        // short payload.
        for (int f = 0; f < frames; ++f) {
            in.ReadF32(channel.values[f]);
        }
    }
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return true;
}

// Reads a count and a run of 3-float positions into an array reused from the last frame.
bool ReadPositions(ByteReader& in, int32_t count, MarkerData* positions) {
    for (int32_t i = 0; i < count; ++i) {
        in.ReadF32(positions[i][0]);
        in.ReadF32(positions[i][1]);
        in.ReadF32(positions[i][2]);
    }
    return !in.Failed();
}

bool Unpack(ByteReader& in, const Layout& layout, MocapFrameOfData& frame) {
    // Unchecked; if it ran out, the checked read of the marker set count fails next.
    in.ReadI32(frame.frameNumber);

    int32_t markerSets = 0;
    if (!in.ReadI32(markerSets)) {
        return Fail(kBytesExceeded);
    }
    if (static_cast<uint32_t>(markerSets) > kMaxMarkerSets) {
        return Fail("[Client] model count out of range error.");
    }
    frame.markerSetCount = markerSets;
    for (int i = 0; i < markerSets; ++i) {
        MarkerSetData& set = frame.markerSets[i];
        int32_t markers = 0;
        // ReadText is bounded by the size of the set's name buffer.
        if (!in.ReadText(set.name, sizeof set.name) || !in.ReadI32(markers)) {
            return Fail(kBytesExceeded);
        }
        // The count must fit in what is left of the payload before anything is allocated.
        if (markers < 0 || static_cast<size_t>(markers) > in.Remaining() / 12) {
            return Fail("[Client] marker count out of range error.");
        }
        // The set's position array is grown to hold the count; only then is markerCount set and
        // the positions filled.
        if (!frame.ReserveMarkers(i, markers)) {
            return Fail("[Client] Out of memory for marker positions.");
        }
        set.markerCount = markers;
        if (!ReadPositions(in, markers, set.markers)) {
            return Fail(kBytesExceeded);
        }
    }

    int32_t otherMarkers = 0;
    if (!in.ReadI32(otherMarkers)) {
        return Fail(kBytesExceeded);
    }
    // The raw count is stored as read, zero or negative included.
    frame.otherMarkerCount = otherMarkers;
    // A count of zero or less leaves the previous frame's array where it is.
    if (otherMarkers > 0) {
        // Each position is three 4-byte floats, so with 120 bytes left at most 10 markers pass;
        // too many is reported as bytes exceeded, not as out of range.
        if (static_cast<size_t>(otherMarkers) > in.Remaining() / 12) {
            return Fail(kBytesExceeded);
        }
        if (!frame.ReserveOtherMarkers(otherMarkers)) {
            return Fail("[Client] Out of memory for marker positions.");
        }
        if (!ReadPositions(in, otherMarkers, frame.otherMarkers)) {
            return Fail(kBytesExceeded);
        }
    }

    int32_t rigidBodies = 0;
    if (!in.ReadI32(rigidBodies)) {
        return Fail(kBytesExceeded);
    }
    if (static_cast<uint32_t>(rigidBodies) > kMaxRigidBodies) {
        return Fail("[Client] rigid body count out of range error.");
    }
    frame.rigidBodyCount = rigidBodies;
    for (int i = 0; i < rigidBodies; ++i) {
        // Checking for any bytes before each body stops a count as large as kMaxRigidBodies on a
        // short payload at the first body past the end.
        if (in.Remaining() == 0) {
            return Fail(kBytesExceeded);
        }
        if (!ReadRigidBody(in, layout, frame.rigidBodies[i])) {
            return false;
        }
    }

    if (layout.skeletons) {
        int32_t skeletons = 0;
        if (!in.ReadI32(skeletons)) {
            return Fail(kBytesExceeded);
        }
        if (static_cast<uint32_t>(skeletons) > kMaxSkeletons) {
            return Fail("[Client] skeleton count out of range error.");
        }
        frame.skeletonCount = skeletons;
        // The smallest body record: 32 bytes of pose, the mean error, and before 3 the
        // marker count.
        const size_t minBodyBytes = layout.since3 ? 36 : 40;
        for (int s = 0; s < skeletons; ++s) {
            SkeletonData& skeleton = frame.skeletons[s];
            int32_t bodies = 0;
            in.ReadI32(skeleton.skeletonId);
            if (!in.ReadI32(bodies)) {
                return Fail(kBytesExceeded);
            }
            // Example: 360 bytes left with since3 allow at most 10 bodies of 36 bytes.
            if (bodies < 0 || static_cast<size_t>(bodies) > in.Remaining() / minBodyBytes) {
                return Fail("[Client] skeleton rigid body count out of range error.");
            }
            if (!frame.ReserveSkeletonBodies(s, bodies)) {
                return Fail("[Client] Out of memory for skeleton rigid bodies.");
            }
            skeleton.rigidBodyCount = bodies;
            for (int b = 0; b < bodies; ++b) {
                RigidBodyData& body = skeleton.rigidBodies[b];
                body.params = 0;  // a reused array starts like a new one
                if (!ReadRigidBody(in, layout, body)) {
                    return false;
                }
            }
        }
    } else {
        // Cleared so a reused frame does not keep the previous frame's skeletons.
        frame.skeletonCount = 0;
    }

    if (layout.labeledMarkers) {
        int32_t labeled = 0;
        if (!in.ReadI32(labeled)) {
            return Fail(kBytesExceeded);
        }
        if (static_cast<uint32_t>(labeled) > kMaxLabeledMarkers) {
            return Fail("[Client] labeled marker count out of range error.");
        }
        frame.labeledMarkerCount = labeled;
        for (int i = 0; i < labeled; ++i) {
            LabeledMarkerData& marker = frame.labeledMarkers[i];
            // A record is 20 bytes, 22 from 2.6 with params, 26 from 3 with the residual; the
            // Failed() test after the loop covers its reads.
            in.ReadI32(marker.id);
            in.ReadF32(marker.x);
            in.ReadF32(marker.y);
            in.ReadF32(marker.z);
            in.ReadF32(marker.size);
            if (layout.params) {
                in.ReadI16(marker.params);
            }
            if (layout.since3) {
                in.ReadF32(marker.residual);
            }
        }
        if (in.Failed()) {
            return Fail(kBytesExceeded);
        }
    } else {
        frame.labeledMarkerCount = 0;
    }

    // Cleared before the version test, so layouts without force plates report none.
    frame.forcePlateCount = 0;
    if (layout.forcePlates) {
        int32_t plates = 0;
        if (!in.ReadI32(plates)) {
            return Fail(kBytesExceeded);
        }
        if (static_cast<uint32_t>(plates) > kMaxForcePlates) {
            return Fail("[Client] force plate count out of range error.");
        }
        frame.forcePlateCount = plates;
        for (int i = 0; i < plates; ++i) {
            if (in.Remaining() == 0) {
                return Fail(kBytesExceeded);
            }
            if (!ReadAnalog(in, frame.forcePlates[i])) {
                return false;
            }
        }
    }

    frame.deviceCount = 0;
    if (layout.since3) {
        int32_t devices = 0;
        if (!in.ReadI32(devices)) {
            return Fail(kBytesExceeded);
        }
        if (static_cast<uint32_t>(devices) > kMaxDevices) {
            return Fail("[Client] device count out of range error.");
        }
        frame.deviceCount = devices;
        for (int i = 0; i < devices; ++i) {
            if (in.Remaining() == 0) {
                return Fail(kBytesExceeded);
            }
            if (!ReadAnalog(in, frame.devices[i])) {
                return false;
            }
        }
    } else {
        // Before 3 a 4-byte latency takes the place of the device section.
        in.Skip(4);  // latency, not kept
    }

    in.ReadU32(frame.timecode);
    in.ReadU32(frame.timecodeSubframe);
    if (layout.timestamp64) {
        in.ReadF64(frame.timestamp);
    } else {
        // The 4-byte timestamp of older servers is not kept; the last float64 one stays.
        in.Skip(4);
    }
    if (layout.since3) {
        // Host stamps exist from 3 on; older layouts leave the frame's earlier values in place.
        in.ReadU64(frame.hostStamps[0]);
        in.ReadU64(frame.hostStamps[1]);
        in.ReadU64(frame.hostStamps[2]);
    }
    // This last test covers every unchecked read since the previous one, down to params.
    in.ReadI16(frame.params);
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return true;
}

}  // namespace

int UnpackFrame(const uint8_t* payload, int nDataBytes, const uint8_t* protocolVersion,
                MocapFrameOfData* frame) {
    // A major version of 0 or a negative length is refused before anything is read.
    if (payload == nullptr || frame == nullptr || protocolVersion == nullptr ||
        protocolVersion[0] == 0 || nDataBytes < 0) {
        return kUnpackFrameFailed;
    }
    ByteReader in(payload, static_cast<size_t>(nDataBytes));
    // The layout is derived anew from the two version bytes on every call.
    if (!Unpack(in, LayoutFor(protocolVersion), *frame)) {
        return kUnpackFrameFailed;
    }
    // The end-of-data marker closes every frame; it is counted but never read.
    return static_cast<int>(in.Position()) + 4;
}
