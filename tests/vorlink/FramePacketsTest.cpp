/*
 * Checks UnpackFrame against PackFrame and against bytes written out by hand, across protocol
 * versions 1.0 to 3.0. A round trip through each tested version shows which records that version
 * carries. Other tests cut valid frames at every length, push each count to its limit and one
 * past, and feed hand-assembled layouts whose repacking must give back the same bytes. The rest
 * check that unpacking reuses arrays already attached to a frame and refuses null or
 * unknown-version input without logging. They also check that copying a frame carries its inline
 * entries but none of those arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FrameTestData.h"
#include "LogCapture.h"
#include "vorlink/UnpackFrame.h"
#include "vorlink/VorlinkPacker.h"

namespace {

struct VersionCase {
    uint8_t major;
    uint8_t minor;
};

// Gives names such as 2_5 for test instances and traces.
std::string VersionName(const VersionCase& v) {
    return std::to_string(v.major) + "_" + std::to_string(v.minor);
}

void PrintTo(const VersionCase& v, std::ostream* out) {
    *out << VersionName(v);
}

// True when v is major.minor or later: {2,5} is not since 2.6 because 5 < 6, while {3,0} is since
// 2.6 because 3 > 2.
bool Since(const VersionCase& v, int major, int minor) {
    return v.major > major || (v.major == major && v.minor >= minor);
}

class FrameRoundTrip : public ::testing::TestWithParam<VersionCase> {};

// Packs a frame with every record filled and reads it back: what the version carries comes
// back exactly, what it does not carry is absent or keeps its previous value.
TEST_P(FrameRoundTrip, CarriesWhatTheVersionCarries) {
    LogCapture log;
    const VersionCase v = GetParam();
    const uint8_t version[4] = {v.major, v.minor, 0, 0};
    auto sent = std::make_unique<MocapFrameOfData>();
    FillRichFrame(*sent);
    FramePackOptions options;
    options.legacyMarkersPerBody = 3;  // walked past before 3, never stored
    options.latency = 0.016f;
    std::vector<uint8_t> payload;
    // payload receives the packed bytes for this version.
    PackFrame(*sent, version, payload, options);

    auto got = std::make_unique<MocapFrameOfData>();
    // A sentinel: layouts before 2.7 carry no float64 timestamp, so this value must survive there,
    // as checked at the end.
    got->timestamp = -7.25;  // survives layouts without a float64 timestamp
    int consumed =
        UnpackFrame(payload.data(), static_cast<int>(payload.size()), version, got.get());
    // The return value is the number of bytes consumed, which must be the whole payload.
    ASSERT_EQ(consumed, static_cast<int>(payload.size()));

    EXPECT_EQ(got->frameNumber, sent->frameNumber);
    ASSERT_EQ(got->markerSetCount, 2);
    for (int s = 0; s < 2; ++s) {
        EXPECT_STREQ(got->markerSets[s].name, sent->markerSets[s].name);
        ASSERT_EQ(got->markerSets[s].markerCount, sent->markerSets[s].markerCount);
        // Marker records are compared byte for byte over the sent count.
        EXPECT_EQ(0, std::memcmp(got->markerSets[s].markers, sent->markerSets[s].markers,
                                 sizeof(MarkerData) * sent->markerSets[s].markerCount));
    }
    ASSERT_EQ(got->otherMarkerCount, 2);
    EXPECT_EQ(0, std::memcmp(got->otherMarkers, sent->otherMarkers, sizeof(MarkerData) * 2));

    ASSERT_EQ(got->rigidBodyCount, 3);
    for (int b = 0; b < 3; ++b) {
        // The third argument is whether the version is 2.6 or later.
        ExpectBody(got->rigidBodies[b], sent->rigidBodies[b], Since(v, 2, 6));
    }

    // Version gates: skeletons from 2.1, labeled markers from 2.3 (params from 2.6, residual from
    // 3.0), force plates from 2.9, devices and host stamps from 3.0. Below each gate the count
    // reads as zero.
    if (Since(v, 2, 1)) {
        ASSERT_EQ(got->skeletonCount, 2);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(got->skeletons[s].skeletonId, sent->skeletons[s].skeletonId);
            ASSERT_EQ(got->skeletons[s].rigidBodyCount, 2);
            for (int b = 0; b < 2; ++b) {
                ExpectBody(got->skeletons[s].rigidBodies[b], sent->skeletons[s].rigidBodies[b],
                           Since(v, 2, 6));
            }
        }
    } else {
        EXPECT_EQ(got->skeletonCount, 0);
    }

    if (Since(v, 2, 3)) {
        ASSERT_EQ(got->labeledMarkerCount, 4);
        for (int m = 0; m < 4; ++m) {
            const LabeledMarkerData& g = got->labeledMarkers[m];
            const LabeledMarkerData& w = sent->labeledMarkers[m];
            EXPECT_EQ(g.id, w.id);
            EXPECT_EQ(g.x, w.x);
            EXPECT_EQ(g.z, w.z);
            EXPECT_EQ(g.size, w.size);
            if (Since(v, 2, 6)) {
                EXPECT_EQ(g.params, w.params);
            }
            if (v.major >= 3) {
                EXPECT_EQ(g.residual, w.residual);
            }
        }
    } else {
        EXPECT_EQ(got->labeledMarkerCount, 0);
    }

    if (Since(v, 2, 9)) {
        ASSERT_EQ(got->forcePlateCount, 2);
        // Spot checks on value 29 of the second plate's first channel and on the first plate's
        // channel count.
        EXPECT_EQ(got->forcePlates[1].channels[0].values[29],
                  sent->forcePlates[1].channels[0].values[29]);
        EXPECT_EQ(got->forcePlates[0].channelCount, 3);
    } else {
        EXPECT_EQ(got->forcePlateCount, 0);
    }
    if (v.major >= 3) {
        ASSERT_EQ(got->deviceCount, 1);
        EXPECT_EQ(got->devices[0].channelCount, 32);
        EXPECT_EQ(got->devices[0].channels[31].values[0], sent->devices[0].channels[31].values[0]);
        EXPECT_EQ(got->hostStamps[0], sent->hostStamps[0]);
        EXPECT_EQ(got->hostStamps[2], sent->hostStamps[2]);
    } else {
        EXPECT_EQ(got->deviceCount, 0);
        EXPECT_EQ(got->hostStamps[0], 0u);
    }

    EXPECT_EQ(got->timecode, sent->timecode);
    EXPECT_EQ(got->timecodeSubframe, sent->timecodeSubframe);
    // The packed timestamp comes back from 2.7 on; before that the -7.25 sentinel stays.
    EXPECT_EQ(got->timestamp, Since(v, 2, 7) ? sent->timestamp : -7.25);
    EXPECT_EQ(got->params, sent->params);
}

// Nine versions spanning each gate the round trip checks.
INSTANTIATE_TEST_SUITE_P(Versions, FrameRoundTrip,
                         ::testing::Values(VersionCase{1, 0}, VersionCase{2, 0}, VersionCase{2, 1},
                                           VersionCase{2, 3}, VersionCase{2, 5}, VersionCase{2, 6},
                                           VersionCase{2, 7}, VersionCase{2, 9}, VersionCase{3, 0}),
                         [](const auto& info) { return VersionName(info.param); });

// Every cut of a valid frame is refused without reading past the cut (run under ASan), and the
// cut inside the end-of-data marker is still a whole frame.
TEST(UnpackFrame, RefusesEveryTruncationOfAValidFrame) {
    // Three versions with different layouts.
    for (VersionCase v : {VersionCase{1, 0}, VersionCase{2, 5}, VersionCase{3, 0}}) {
        SCOPED_TRACE(VersionName(v));
        const uint8_t version[4] = {v.major, v.minor, 0, 0};
        auto sent = std::make_unique<MocapFrameOfData>();
        FillRichFrame(*sent);
        FramePackOptions options;
        options.legacyMarkersPerBody = 2;
        std::vector<uint8_t> payload;
        PackFrame(*sent, version, payload, options);
        auto got = std::make_unique<MocapFrameOfData>();
        LogCapture log;
        log.ExpectAnyLine();
        // Stops at a length of size − 5. With a 200-byte payload, cuts of 0 to 195 bytes must each
        // fail; the last four bytes are the end-of-data marker and are handled below.
        for (size_t length = 0; length + 4 < payload.size(); ++length) {
            // A copy of exactly `length` bytes, so that ASan sees any read past it.
            std::vector<uint8_t> cut(payload.begin(), payload.begin() + length);
            ASSERT_EQ(UnpackFrame(cut.data(), static_cast<int>(length), version, got.get()),
                      kUnpackFrameFailed)
                << "length " << length;
        }
        EXPECT_GT(log.Count("[Client] Packet data bytes exceeded."), 0);
        // Dropping only the four marker bytes still unpacks and reports the full packed size: a
        // 200-byte payload cut to 196 returns 200.
        std::vector<uint8_t> withoutMarker(payload.begin(), payload.end() - 4);
        EXPECT_EQ(UnpackFrame(withoutMarker.data(), static_cast<int>(withoutMarker.size()), version,
                              got.get()),
                  static_cast<int>(payload.size()));
    }
}

struct LimitCase {
    const char* name;
    uint8_t major;
    uint8_t minor;
    // shape adjusts the frame and the pack options for one case before packing.
    std::function<void(MocapFrameOfData&, FramePackOptions&)> shape;
    const char* error;  // null: accepted
};

// Counts at and just past each record's capacity.
TEST(UnpackFrame, EnforcesCountLimits) {
    // Each limit appears at its capacity, where it is accepted, and one past it, where it is
    // rejected with its own line. The limits are 200 marker sets, 1000 rigid bodies, 100
    // skeletons, 1000 labeled markers, 8 force plates, 8 devices, 32 analog channels, 30 values
    // per channel and 20 markers in a legacy body; negative counts are rejected too.
    const LimitCase cases[] = {
        {"200 marker sets", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.markerSetCount = 200; }, nullptr},
        {"201 marker sets", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.markerSetCount = 201; },
         "[Client] model count out of range error."},
        {"1000 rigid bodies", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.rigidBodyCount = 1000; }, nullptr},
        {"1001 rigid bodies", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.rigidBodyCount = 1001; },
         "[Client] rigid body count out of range error."},
        {"-1 rigid bodies", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.rigidBodyCount = -1; },
         "[Client] rigid body count out of range error."},
        {"100 skeletons", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.skeletonCount = 100; }, nullptr},
        {"101 skeletons", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.skeletonCount = 101; },
         "[Client] skeleton count out of range error."},
        {"1000 labeled markers", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.labeledMarkerCount = 1000; }, nullptr},
        {"1001 labeled markers", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.labeledMarkerCount = 1001; },
         "[Client] labeled marker count out of range error."},
        {"8 force plates", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.forcePlateCount = 8; }, nullptr},
        {"9 force plates", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) { f.forcePlateCount = 9; },
         "[Client] force plate count out of range error."},
        {"8 devices", 3, 0, [](MocapFrameOfData& f, FramePackOptions&) { f.deviceCount = 8; },
         nullptr},
        {"9 devices", 3, 0, [](MocapFrameOfData& f, FramePackOptions&) { f.deviceCount = 9; },
         "[Client] device count out of range error."},
        {"32 channels of 30 values", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) {
             f.deviceCount = 1;
             FillAnalog(f.devices[0], 1, 32, 30);
         },
         nullptr},
        {"33 channels", 3, 0,
         [](MocapFrameOfData& f, FramePackOptions&) {
             f.deviceCount = 1;
             FillAnalog(f.devices[0], 1, 32, 1);
             f.devices[0].channelCount = 33;
         },
         "[Client] analog channel count out of range error."},
        {"31 values", 2, 9,
         [](MocapFrameOfData& f, FramePackOptions&) {
             f.forcePlateCount = 1;
             FillAnalog(f.forcePlates[0], 1, 1, 30);
             f.forcePlates[0].channels[0].frameCount = 31;
         },
         "[Client] analog frame count out of range error."},
        {"20 markers in a 2.x body", 2, 5,
         [](MocapFrameOfData& f, FramePackOptions& o) {
             f.rigidBodyCount = 1;
             o.legacyMarkersPerBody = 20;
         },
         nullptr},
        {"21 markers in a 2.x body", 2, 5,
         [](MocapFrameOfData& f, FramePackOptions& o) {
             f.rigidBodyCount = 1;
             o.legacyMarkersPerBody = 21;
         },
         "[Client] rigid body marker count out of range error."},
        {"-1 markers in a 1.x body", 1, 0,
         [](MocapFrameOfData& f, FramePackOptions& o) {
             f.rigidBodyCount = 1;
             o.legacyMarkersPerBody = -1;
         },
         "[Client] rigid body marker count out of range error."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const uint8_t version[4] = {c.major, c.minor, 0, 0};
        auto frame = std::make_unique<MocapFrameOfData>();
        FramePackOptions options;
        c.shape(*frame, options);
        // Each rigid-body slot up to kMaxRigidBodies gets a pose, so whatever count a case sets
        // packs defined data.
        for (int b = 0; b < kMaxRigidBodies; ++b) {
            SetPose(frame->rigidBodies[b], b, 1.0f);
        }
        std::vector<uint8_t> payload;
        PackFrame(*frame, version, payload, options);
        auto got = std::make_unique<MocapFrameOfData>();
        int result =
            UnpackFrame(payload.data(), static_cast<int>(payload.size()), version, got.get());
        // A null error means the frame is accepted and fully consumed; otherwise the unpacker
        // fails and logs that line at Error.
        if (c.error == nullptr) {
            EXPECT_EQ(result, static_cast<int>(payload.size()));
        } else {
            log.Expect(c.error);
            EXPECT_EQ(result, kUnpackFrameFailed);
            EXPECT_TRUE(log.Contains(kVorlinkLogError, c.error)) << log.Dump();
        }
    }
}

// A little-endian byte list written out by hand, independent of the packer.
class Bytes {
  public:
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // Low byte first: i16(3) gives 03 00.
    Bytes& i16(int16_t v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Shifting through uint32_t gives two's complement bytes for negative values: i32(-1)
            // gives ff ff ff ff.
            u8(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
        }
        return *this;
    }
    Bytes& raw(std::initializer_list<uint8_t> bytes) {
        data.insert(data.end(), bytes);
        return *this;
    }
    std::vector<uint8_t> data;
};

TEST(UnpackFrame, ReadsHandAssembledFrameOfProtocol30) {
    // A protocol 3.0 frame with one rigid body, written field by field.
    Bytes b;
    b.i32(77)                                 // frame number
        .i32(0)                               // marker sets
        .i32(0)                               // other markers
        .i32(1)                               // rigid bodies
        .i32(5)                               // id
        .raw({0x00, 0x00, 0xc0, 0x3f})        // x 1.5
        .raw({0x00, 0x00, 0x10, 0xc0})        // y -2.25
        .raw({0x00, 0x00, 0x40, 0x40})        // z 3.0
        .raw({0x00, 0x00, 0x00, 0x3f})        // qx 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})        // qy 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})        // qz 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})        // qw 0.5
        .raw({0x00, 0x00, 0x00, 0x3e})        // mean error 0.125
        .i16(1)                               // body params
        .i32(0)                               // skeletons
        .i32(0)                               // labeled markers
        .i32(0)                               // force plates
        .i32(0)                               // devices
        .raw({0x04, 0x03, 0x02, 0x01})        // timecode
        .i32(7)                               // subframe
        .raw({0, 0, 0, 0, 0, 0, 0x29, 0x40})  // timestamp 12.5
        .raw({1, 0, 0, 0, 0, 0, 0, 0})        // host stamps
        .raw({2, 0, 0, 0, 0, 0, 0, 0})
        .raw({0, 0, 0, 0, 0, 0, 0, 0x80})
        .i16(3)   // frame params
        .i32(0);  // end of data
    LogCapture log;
    const uint8_t version[4] = {3, 0, 0, 0};
    auto frame = std::make_unique<MocapFrameOfData>();
    ASSERT_EQ(UnpackFrame(b.data.data(), static_cast<int>(b.data.size()), version, frame.get()),
              static_cast<int>(b.data.size()));
    EXPECT_EQ(frame->frameNumber, 77);
    ASSERT_EQ(frame->rigidBodyCount, 1);
    const RigidBodyData& body = frame->rigidBodies[0];
    EXPECT_EQ(body.id, 5);
    EXPECT_EQ(body.x, 1.5f);
    EXPECT_EQ(body.y, -2.25f);
    EXPECT_EQ(body.z, 3.0f);
    EXPECT_EQ(body.qw, 0.5f);
    EXPECT_EQ(body.meanError, 0.125f);
    EXPECT_EQ(body.params, 1);
    EXPECT_EQ(frame->timecode, 0x01020304u);
    EXPECT_EQ(frame->timecodeSubframe, 7u);
    EXPECT_EQ(frame->timestamp, 12.5);
    EXPECT_EQ(frame->hostStamps[0], 1u);
    EXPECT_EQ(frame->hostStamps[1], 2u);
    EXPECT_EQ(frame->hostStamps[2], 0x8000000000000000ull);
    EXPECT_EQ(frame->params, 3);

    // Packing the unpacked frame must reproduce the hand-written bytes exactly, so packer and
    // unpacker both agree with this layout.
    std::vector<uint8_t> packed;
    PackFrame(*frame, version, packed);
    EXPECT_EQ(packed, b.data);
}

TEST(UnpackFrame, ReadsHandAssembledFrameOfProtocol25) {
    Bytes b;
    b.i32(77)                           // frame number
        .i32(0)                         // marker sets
        .i32(0)                         // other markers
        .i32(1)                         // rigid bodies
        .i32(5)                         // id
        .raw({0x00, 0x00, 0xc0, 0x3f})  // x 1.5
        .raw({0x00, 0x00, 0x10, 0xc0})  // y -2.25
        .raw({0x00, 0x00, 0x40, 0x40})  // z 3.0
        .raw({0x00, 0x00, 0x00, 0x3f})  // qx 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})  // qy 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})  // qz 0.5
        .raw({0x00, 0x00, 0x00, 0x3f})  // qw 0.5
        .i32(1)                         // body markers
        .raw({0x00, 0x00, 0xc0, 0x3f})  // marker 1.5, -2.25, 3.0
        .raw({0x00, 0x00, 0x10, 0xc0})
        .raw({0x00, 0x00, 0x40, 0x40})
        .i32(1)                         // marker id
        .raw({0x42, 0x60, 0x65, 0x3c})  // marker size 0.014
        .raw({0x00, 0x00, 0x00, 0x3e})  // mean error 0.125 (no params before 2.6)
        .i32(0)                         // skeletons
        .i32(1)                         // labeled markers
        .i32(3)                         // id
        .raw({0x00, 0x00, 0x80, 0x3f})  // x 1.0
        .raw({0x00, 0x00, 0x00, 0x40})  // y 2.0
        .raw({0x00, 0x00, 0x40, 0x40})  // z 3.0
        .raw({0x00, 0x00, 0x80, 0x3e})  // size 0.25
        .raw({0x00, 0x00, 0x00, 0x3f})  // latency 0.5
        .raw({0x04, 0x03, 0x02, 0x01})  // timecode
        .i32(7)                         // subframe
        .raw({0x00, 0x00, 0x00, 0x40})  // 4-byte timestamp, skipped
        .i16(3)                         // frame params
        .i32(0);                        // end of data
    LogCapture log;
    const uint8_t version[4] = {2, 5, 0, 0};
    auto frame = std::make_unique<MocapFrameOfData>();
    // Preset values that a 2.5 layout does not carry: its 4-byte timestamp is skipped and bodies
    // have no params before 2.6, so both must come back unchanged.
    frame->timestamp = 99.0;
    frame->rigidBodies[0].params = 0;
    ASSERT_EQ(UnpackFrame(b.data.data(), static_cast<int>(b.data.size()), version, frame.get()),
              static_cast<int>(b.data.size()));
    ASSERT_EQ(frame->rigidBodyCount, 1);
    EXPECT_EQ(frame->rigidBodies[0].id, 5);
    EXPECT_EQ(frame->rigidBodies[0].z, 3.0f);
    EXPECT_EQ(frame->rigidBodies[0].meanError, 0.125f);
    EXPECT_EQ(frame->rigidBodies[0].params, 0);
    EXPECT_EQ(frame->skeletonCount, 0);
    ASSERT_EQ(frame->labeledMarkerCount, 1);
    EXPECT_EQ(frame->labeledMarkers[0].id, 3);
    EXPECT_EQ(frame->labeledMarkers[0].size, 0.25f);
    EXPECT_EQ(frame->forcePlateCount, 0);
    EXPECT_EQ(frame->timecode, 0x01020304u);
    EXPECT_EQ(frame->timestamp, 99.0);
    EXPECT_EQ(frame->params, 3);

    std::vector<uint8_t> packed;
    // The options supply the body marker count, latency and 4-byte timestamp written in the hand
    // bytes, so that the repack can match them.
    FramePackOptions options;
    options.legacyMarkersPerBody = 1;
    options.latency = 0.5f;
    options.legacyTimestamp = 2.0f;
    frame->labeledMarkers[0].x = 1.0f;
    PackFrame(*frame, version, packed, options);
    EXPECT_EQ(packed, b.data);
}

TEST(UnpackFrame, ChecksRunningCountBeforeEachRigidBody) {
    Bytes b;
    // Two rigid bodies are announced but none is sent, so the unpacker must fail on the missing
    // bytes rather than trust the count.
    b.i32(1).i32(0).i32(0).i32(2);  // two rigid bodies announced, none sent
    LogCapture log;
    log.Expect("[Client] Packet data bytes exceeded.");
    const uint8_t version[4] = {3, 0, 0, 0};
    auto frame = std::make_unique<MocapFrameOfData>();
    EXPECT_EQ(UnpackFrame(b.data.data(), static_cast<int>(b.data.size()), version, frame.get()),
              kUnpackFrameFailed);
    EXPECT_TRUE(log.Contains(kVorlinkLogError, "[Client] Packet data bytes exceeded."));
}

TEST(UnpackFrame, RefusesSkeletonBodiesThePayloadCannotHold) {
    Bytes b;
    b.i32(1).i32(0).i32(0).i32(0);  // no marker sets, other markers or rigid bodies
    // One skeleton with id 9 claims 50,000,000 bodies in a payload of a few bytes; it is refused,
    // and no body array is attached to the skeleton.
    b.i32(1).i32(9).i32(50000000);  // one skeleton announcing 50 million bodies
    LogCapture log;
    log.Expect("skeleton rigid body count out of range");
    const uint8_t version[4] = {3, 0, 0, 0};
    auto frame = std::make_unique<MocapFrameOfData>();
    EXPECT_EQ(UnpackFrame(b.data.data(), static_cast<int>(b.data.size()), version, frame.get()),
              kUnpackFrameFailed);
    EXPECT_TRUE(log.Contains(kVorlinkLogError, "skeleton rigid body count out of range"));
    EXPECT_EQ(frame->skeletons[0].rigidBodies, nullptr);
}

TEST(UnpackFrame, CutsLongMarkerSetNamesToTheirField) {
    MocapFrameOfData frame;
    const uint8_t version[4] = {3, 0, 0, 0};
    Bytes b;
    b.i32(1).i32(1);
    // A 400-character name, longer than the field that holds it.
    for (int i = 0; i < 400; ++i) {
        b.u8('n');
    }
    // The terminator, then zero counts and the remaining fixed fields, so the frame parses to its
    // end.
    b.u8(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
    b.i32(0).i32(0);                                     // timecode
    b.i32(0).i32(0);                                     // timestamp
    b.i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i16(0);  // host stamps, params
    LogCapture log;
    ASSERT_GT(UnpackFrame(b.data.data(), static_cast<int>(b.data.size()), version, &frame), 1);
    // The stored name is cut to 255 characters plus its terminator.
    EXPECT_EQ(std::strlen(frame.markerSets[0].name), 255u);
}

TEST(UnpackFrame, KeepsOtherMarkersOnACountOfZeroAndReusesArrays) {
    LogCapture log;
    const uint8_t version[4] = {3, 0, 0, 0};
    auto sent = std::make_unique<MocapFrameOfData>();
    FillRichFrame(*sent);
    std::vector<uint8_t> payload;
    PackFrame(*sent, version, payload);
    auto got = std::make_unique<MocapFrameOfData>();
    ASSERT_GT(UnpackFrame(payload.data(), static_cast<int>(payload.size()), version, got.get()), 1);
    // Arrays attached by the first unpack, kept to compare after the second.
    MarkerData* others = got->otherMarkers;
    MarkerData* setMarkers = got->markerSets[1].markers;
    RigidBodyData* skeletonBodies = got->skeletons[0].rigidBodies;

    // With zero other markers and a smaller marker set, the arrays stay attached. The old
    // other-marker data also stays, as [1][2] = 9.5 from the first unpack shows.
    sent->otherMarkerCount = 0;
    sent->markerSets[1].markerCount = 2;  // smaller: the array is reused
    PackFrame(*sent, version, payload);
    ASSERT_GT(UnpackFrame(payload.data(), static_cast<int>(payload.size()), version, got.get()), 1);
    EXPECT_EQ(got->otherMarkerCount, 0);
    EXPECT_EQ(got->otherMarkers, others);
    EXPECT_EQ(got->otherMarkers[1][2], 9.5f);
    EXPECT_EQ(got->markerSets[1].markers, setMarkers);
    EXPECT_EQ(got->skeletons[0].rigidBodies, skeletonBodies);
}

TEST(UnpackFrame, RefusesMissingInputAndUnknownVersionSilently) {
    LogCapture log;
    std::vector<uint8_t> payload(64, 0);
    MocapFrameOfData frame;
    const uint8_t known[4] = {3, 0, 0, 0};
    const uint8_t unknown[4] = {0, 0, 0, 0};
    // A null data pointer, a null frame and version 0.0 each fail, and none of them logs a
    // [Client] line.
    EXPECT_EQ(UnpackFrame(nullptr, 64, known, &frame), kUnpackFrameFailed);
    EXPECT_EQ(UnpackFrame(payload.data(), 64, known, nullptr), kUnpackFrameFailed);
    // An all-zero version is not one the unpacker knows.
    EXPECT_EQ(UnpackFrame(payload.data(), 64, unknown, &frame), kUnpackFrameFailed);
    EXPECT_EQ(log.Count("[Client]"), 0);
}

// A queued copy carries the valid entries and none of the unpacker's arrays.
TEST(MocapFrameOfData, CopyCarriesInlineEntriesButNoArrays) {
    auto frame = std::make_unique<MocapFrameOfData>();
    FillRichFrame(*frame);
    // The copy keeps counts and inline records such as rigid bodies, timestamp and device
    // channels, while the array pointers come out null, so it does not point into the original's
    // storage.
    auto copy = std::make_unique<MocapFrameOfData>(*frame);
    EXPECT_EQ(copy->frameNumber, frame->frameNumber);
    EXPECT_EQ(copy->rigidBodyCount, 3);
    EXPECT_EQ(copy->rigidBodies[2].qw, frame->rigidBodies[2].qw);
    EXPECT_EQ(copy->timestamp, frame->timestamp);
    EXPECT_EQ(copy->devices[0].channels[31].values[0], frame->devices[0].channels[31].values[0]);
    EXPECT_EQ(copy->otherMarkers, nullptr);
    EXPECT_EQ(copy->markerSets[0].markers, nullptr);
    EXPECT_EQ(copy->skeletons[0].rigidBodies, nullptr);
    EXPECT_STREQ(copy->markerSets[0].name, "CameraRig");
    *copy = *frame;  // assignment into a frame behaves the same
    EXPECT_EQ(copy->skeletons[1].rigidBodies, nullptr);
}

}  // namespace
