/*
 * Helpers that fill a MocapFrameOfData with distinct, derived values in every record type and
 * compare rigid bodies field by field. FillRichFrame builds the frame from SetPose and FillAnalog.
 * For each marker array, it calls the matching Reserve method before setting the count and writing
 * entries. The gtest include is needed because ExpectBody checks with EXPECT_EQ.
 */
#pragma once

// Frames with something in every record, for the packet and client tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vorlink/MocapFrameOfData.h"

// Every field of a body as sent; params only where the layout carries them (0 otherwise).
inline void ExpectBody(const RigidBodyData& got, const RigidBodyData& want, bool params = true) {
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.qx, want.qx);
    EXPECT_EQ(got.qy, want.qy);
    EXPECT_EQ(got.qz, want.qz);
    EXPECT_EQ(got.qw, want.qw);
    EXPECT_EQ(got.meanError, want.meanError);
    EXPECT_EQ(got.params, params ? want.params : 0);
}

// Position and error come from base, e.g. base 2 gives x 2.5, y 0.75, z 4 and meanError 0.003. The
// rotation is the same for every body, and params is id + 1.
inline void SetPose(RigidBodyData& body, int32_t id, float base) {
    body.id = id;
    body.x = base + 0.5f;
    body.y = base - 1.25f;
    body.z = base * 2.0f;
    body.qx = 0.5f;
    body.qy = -0.5f;
    body.qz = 0.25f;
    body.qw = 0.625f;
    body.meanError = 0.0015f * base;
    body.params = static_cast<int16_t>(id + 1);
}

// Each value is (id*100 + c*10 + f) * 0.5, so id 2, channel 0, frame 29 gives 114.5. channels and
// frames are not checked against the array sizes, so callers must keep them within AnalogData's
// arrays.
inline void FillAnalog(AnalogData& analog, int32_t id, int channels, int frames) {
    analog.id = id;
    analog.channelCount = channels;
    for (int c = 0; c < channels; ++c) {
        analog.channels[c].frameCount = frames;
        for (int f = 0; f < frames; ++f) {
            analog.channels[c].values[f] = static_cast<float>(id * 100 + c * 10 + f) * 0.5f;
        }
    }
}

// Every record in use: 2 marker sets, other markers, 3 rigid bodies, 2 skeletons, labeled
// markers, force plates and devices.
inline void FillRichFrame(MocapFrameOfData& frame) {
    frame.frameNumber = 4242;
    frame.markerSetCount = 2;
    for (int s = 0; s < 2; ++s) {
        MarkerSetData& set = frame.markerSets[s];
        // strcpy needs each name to fit the name buffer.
        std::strcpy(set.name, s == 0 ? "CameraRig" : "all");
        // Reserving before setting the count and writing markers[m] gives set 0 three markers and
        // set 1 four.
        frame.ReserveMarkers(s, 3 + s);
        set.markerCount = 3 + s;
        for (int m = 0; m < set.markerCount; ++m) {
            set.markers[m][0] = static_cast<float>(s);
            set.markers[m][1] = static_cast<float>(m);
            set.markers[m][2] = 0.125f * static_cast<float>(m);
        }
    }
    frame.ReserveOtherMarkers(2);
    frame.otherMarkerCount = 2;
    for (int m = 0; m < 2; ++m) {
        frame.otherMarkers[m][0] = -1.0f;
        frame.otherMarkers[m][1] = static_cast<float>(m);
        frame.otherMarkers[m][2] = 9.5f;
    }
    frame.rigidBodyCount = 3;
    for (int b = 0; b < 3; ++b) {
        // Bodies get ids 10, 11 and 12 with bases 1, 2 and 3.
        SetPose(frame.rigidBodies[b], 10 + b, 1.0f + static_cast<float>(b));
    }
    frame.skeletonCount = 2;
    for (int s = 0; s < 2; ++s) {
        SkeletonData& skeleton = frame.skeletons[s];
        skeleton.skeletonId = 70 + s;
        frame.ReserveSkeletonBodies(s, 2);
        skeleton.rigidBodyCount = 2;
        for (int b = 0; b < 2; ++b) {
            // Ids are 100 and 101 in skeleton 0 and 200 and 201 in skeleton 1, with bases 3 and 4
            // in each.
            SetPose(skeleton.rigidBodies[b], 100 * (s + 1) + b, 3.0f + static_cast<float>(b));
        }
    }
    frame.labeledMarkerCount = 4;
    for (int m = 0; m < 4; ++m) {
        LabeledMarkerData& marker = frame.labeledMarkers[m];
        // Labeled markers get ids 500 to 503, and their positions scale with m, so marker 0 sits
        // at the origin.
        marker.id = 500 + m;
        marker.x = 1.0f * m;
        marker.y = 2.0f * m;
        marker.z = 3.0f * m;
        marker.size = 0.02f;
        marker.params = static_cast<int16_t>(m);
        marker.residual = 0.0005f * m;
    }
    frame.forcePlateCount = 2;
    // The analog records differ in shape: plate 1 has 3 channels of 2 frames, plate 2 has 1
    // channel of 30, and device 7 has 32 channels of 1.
    FillAnalog(frame.forcePlates[0], 1, 3, 2);
    FillAnalog(frame.forcePlates[1], 2, 1, 30);
    frame.deviceCount = 1;
    FillAnalog(frame.devices[0], 7, 32, 1);
    // The timing and parameter fields are all set to nonzero values, so a field that comes back 0
    // stands out.
    frame.timecode = 0x11223344u;
    frame.timecodeSubframe = 3;
    frame.timestamp = 1234.5678125;
    frame.hostStamps[0] = 0x0102030405060708ull;
    frame.hostStamps[1] = 99;
    frame.hostStamps[2] = 0xfedcba9876543210ull;
    frame.params = 0x0101;
}
