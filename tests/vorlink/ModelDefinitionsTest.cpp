/*
 * Packs hand-built tables of model descriptions with PackModelDefinitions and unpacks them with
 * UnpackModelDefinitions. The tests cover major versions 1 to 3, unknown description types, counts
 * above capacity, every truncation, overlong texts and an unknown version. Built tables are held
 * in unique_ptr, and so are the raw tables the unpacker returns. Each test holds a LogCapture, so
 * an error line fails the test unless Expect or ExpectAnyLine allowed it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/VorlinkPacker.h"

namespace {

// Marker i sits at (i, 1, -1) with label 1000 + i. "CameraRig" with three markers therefore has
// label 1002 and x of 2.0 at index 2. With zero markers, no arrays are allocated here.
void FillBody(RigidBodyDescription& body, const char* name, int32_t id, int markers) {
    std::strcpy(body.name, name);
    body.id = id;
    body.parentId = -1;
    body.offsetX = 0.5f;
    body.offsetZ = -2.0f;
    body.markerCount = markers;
    if (markers > 0) {
        body.markerPositions = new float[markers][3];
        body.markerLabels = new int32_t[markers];
        for (int i = 0; i < markers; ++i) {
            body.markerPositions[i][0] = static_cast<float>(i);
            body.markerPositions[i][1] = 1.0f;
            body.markerPositions[i][2] = -1.0f;
            body.markerLabels[i] = 1000 + i;
        }
    }
}

// Marker set, two rigid bodies (one without markers), a skeleton, a force plate and a device.
std::unique_ptr<DataDescriptions> FullTable() {
    auto table = std::make_unique<DataDescriptions>();
    // The count of 6 matches the six entries filled in the table's own descriptions array below.
    table->count = 6;
    DataDescription* d = table->descriptions;
    d[0].type = Descriptor_MarkerSet;
    d[0].markerSet = new MarkerSetDescription();
    std::strcpy(d[0].markerSet->name, "CameraRig");
    d[0].markerSet->markerCount = 2;
    d[0].markerSet->markerNames = new char*[2];
    for (int i = 0; i < 2; ++i) {
        // Each marker name gets a separate zero-filled 256-byte buffer.
        d[0].markerSet->markerNames[i] = new char[256]();
        std::strcpy(d[0].markerSet->markerNames[i], i == 0 ? "Marker1" : "Marker2");
    }
    d[1].type = Descriptor_RigidBody;
    d[1].rigidBody = new RigidBodyDescription();
    FillBody(*d[1].rigidBody, "CameraRig", 1, 3);
    d[2].type = Descriptor_RigidBody;
    d[2].rigidBody = new RigidBodyDescription();
    FillBody(*d[2].rigidBody, "Wand", 2, 0);
    d[3].type = Descriptor_Skeleton;
    d[3].skeleton = new SkeletonDescription();
    std::strcpy(d[3].skeleton->name, "Actor");
    d[3].skeleton->id = 4;
    d[3].skeleton->rigidBodyCount = 2;
    FillBody(d[3].skeleton->rigidBodies[0], "Hip", 41, 1);
    FillBody(d[3].skeleton->rigidBodies[1], "Head", 42, 0);
    d[4].type = Descriptor_ForcePlate;
    d[4].forcePlate = new ForcePlateDescription();
    d[4].forcePlate->id = 9;
    std::strcpy(d[4].forcePlate->serialNo, "FP-0009");
    // Only the last calibration word and a non-first channel name are set, so the round trip shows
    // that whole arrays are carried, not just their leading entries.
    d[4].forcePlate->calibration[143] = 0xabcdef01u;
    d[4].forcePlate->channelCount = 2;
    std::strcpy(d[4].forcePlate->channelNames[1], "Fz");
    d[5].type = Descriptor_Device;
    d[5].device = new DeviceDescription();
    d[5].device->id = 11;
    std::strcpy(d[5].device->name, "Sync");
    // 32 channels, with a name on the last one. RejectsCountsAboveCapacity finds this 32 in the
    // packed bytes and makes it 33.
    d[5].device->channelCount = 32;
    std::strcpy(d[5].device->channelNames[31], "Last");
    return table;
}

std::vector<uint8_t> Pack(const DataDescriptions& table, uint8_t major, uint8_t minor = 0) {
    // The version bytes major.minor.0.0 choose the layout that is written.
    const uint8_t version[4] = {major, minor, 0, 0};
    std::vector<uint8_t> payload;
    PackModelDefinitions(table, version, payload);
    return payload;
}

std::unique_ptr<DataDescriptions> Unpack(const std::vector<uint8_t>& payload, uint8_t major,
                                         uint8_t minor = 0) {
    const uint8_t version[4] = {major, minor, 0, 0};
    // Null means the unpacker refused the payload. The returned table is owned from here on.
    return std::unique_ptr<DataDescriptions>(
        UnpackModelDefinitions(payload.data(), static_cast<int>(payload.size()), version));
}

TEST(ModelDefinitions, RoundTripFollowsVersionRules) {
    LogCapture log;
    auto sent = FullTable();
    // Before 2.x, rigid-body names are not carried. Before 3.x, rigid-body marker lists are not
    // carried, so the count comes back as 0 with null arrays. Marker sets, skeleton names, force
    // plates and devices come back in all three versions.
    for (uint8_t major : {1, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(major));
        auto got = Unpack(Pack(*sent, major), major);
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->count, 6);
        const DataDescription* d = got->descriptions;
        ASSERT_NE(d[0].markerSet, nullptr);
        ASSERT_EQ(d[0].markerSet->markerCount, 2);
        EXPECT_STREQ(d[0].markerSet->markerNames[1], "Marker2");

        const RigidBodyDescription* rig = d[1].rigidBody;
        ASSERT_NE(rig, nullptr);
        EXPECT_EQ(rig->id, 1);
        EXPECT_EQ(rig->offsetZ, -2.0f);
        EXPECT_STREQ(rig->name, major >= 2 ? "CameraRig" : "");  // 1.x sends no names
        if (major >= 3) {
            ASSERT_EQ(rig->markerCount, 3);
            EXPECT_EQ(rig->markerLabels[2], 1002);
            EXPECT_EQ(rig->markerPositions[2][0], 2.0f);
        } else {
            EXPECT_EQ(rig->markerCount, 0);
            EXPECT_EQ(rig->markerPositions, nullptr);
        }
        ASSERT_NE(d[2].rigidBody, nullptr);
        // Wand had no markers to begin with, so its arrays stay null in every version.
        EXPECT_EQ(d[2].rigidBody->markerCount, 0);
        EXPECT_EQ(d[2].rigidBody->markerPositions, nullptr);
        EXPECT_EQ(d[2].rigidBody->markerLabels, nullptr);

        const SkeletonDescription* actor = d[3].skeleton;
        ASSERT_NE(actor, nullptr);
        EXPECT_STREQ(actor->name, "Actor");
        ASSERT_EQ(actor->rigidBodyCount, 2);
        EXPECT_EQ(actor->rigidBodies[1].id, 42);
        EXPECT_STREQ(actor->rigidBodies[1].name, major >= 2 ? "Head" : "");
        EXPECT_EQ(actor->rigidBodies[0].markerCount, major >= 3 ? 1 : 0);

        ASSERT_NE(d[4].forcePlate, nullptr);
        EXPECT_STREQ(d[4].forcePlate->serialNo, "FP-0009");
        EXPECT_EQ(d[4].forcePlate->calibration[143], 0xabcdef01u);
        EXPECT_STREQ(d[4].forcePlate->channelNames[1], "Fz");
        ASSERT_NE(d[5].device, nullptr);
        EXPECT_EQ(d[5].device->channelCount, 32);
        EXPECT_STREQ(d[5].device->channelNames[31], "Last");
    }
}

TEST(ModelDefinitions, EmptyTableHasCountZero) {
    LogCapture log;
    DataDescriptions empty;
    // A default table packs to a zero count and unpacks to an empty table rather than to a
    // failure.
    auto got = Unpack(Pack(empty, 3), 3);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->count, 0);
}

TEST(ModelDefinitions, UnknownTypeStopsTheWalk) {
    LogCapture log;
    auto sent = std::make_unique<DataDescriptions>();
    sent->count = 2;
    sent->descriptions[0].type = Descriptor_RigidBody;
    sent->descriptions[0].rigidBody = new RigidBodyDescription();
    FillBody(*sent->descriptions[0].rigidBody, "A", 1, 0);
    // 9 is a type the unpacker does not know, so the packed second entry carries no body.
    sent->descriptions[1].type = 9;
    std::vector<uint8_t> payload = Pack(*sent, 3);
    // Four entries announced; after the unknown type everything reads as that type again.
    payload[0] = 4;
    // The table still comes back: entry 0 holds the rigid body, and entries 1 to 3 keep type 9
    // with no data pointers set.
    auto got = Unpack(payload, 3);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->count, 4);
    ASSERT_NE(got->descriptions[0].rigidBody, nullptr);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got->descriptions[i].type, 9);
        EXPECT_EQ(got->descriptions[i].rigidBody, nullptr);
        EXPECT_EQ(got->descriptions[i].markerSet, nullptr);
    }
}

TEST(ModelDefinitions, RejectsCountsAboveCapacity) {
    struct Case {
        const char* name;
        void (*shape)(DataDescriptions&);
        const char* error;
    };
    // Each case first packs a table exactly at capacity: 200 entries, 200 skeleton bodies or 32
    // channels, which must unpack. It then raises that count by one in the packed bytes, which
    // must give null and log the case's error.
    const Case cases[] = {
        {"201 entries",
         [](DataDescriptions& t) {
             // Only six of the 200 entries are filled. The rest are packed as the table's
             // defaults.
             t.count = 200;  // 201 announced below, by patching the count
         },
         "[Client] Model definition count out of range."},
        {"201 skeleton bodies",
         [](DataDescriptions& t) { t.descriptions[3].skeleton->rigidBodyCount = 200; },
         "[Client] Model definition skeleton rigid body count out of range."},
        {"33 channel names",
         [](DataDescriptions& t) { t.descriptions[5].device->channelCount = 32; },
         "[Client] Model definition channel count out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = FullTable();
        c.shape(*table);
        std::vector<uint8_t> payload = Pack(*table, 3);
        {
            LogCapture log;
            ASSERT_NE(Unpack(payload, 3), nullptr);  // at capacity: accepted
        }
        // One past capacity: the count word is found and raised by one.
        if (std::string(c.name) == "201 entries") {
            // payload[0] is the low byte of the leading entry count.
            payload[0] = 201;
        } else if (std::string(c.name) == "201 skeleton bodies") {
            const uint8_t needle[4] = {200, 0, 0, 0};
            // std::search takes the first word equal to 200 as the skeleton's body count.
            auto at = std::search(payload.begin(), payload.end(), needle, needle + 4);
            ASSERT_NE(at, payload.end());
            *at = 201;
        } else {
            const uint8_t needle[4] = {32, 0, 0, 0};
            // std::find_end takes the last word equal to 32 as the device's channel count, the
            // device being the table's final entry.
            auto at = std::find_end(payload.begin(), payload.end(), needle, needle + 4);
            ASSERT_NE(at, payload.end());
            *at = 33;
        }
        // A fresh capture in which only the expected line may appear. Contains then confirms it
        // was logged at error level.
        LogCapture log;
        log.Expect(c.error);
        EXPECT_EQ(Unpack(payload, 3), nullptr);
        EXPECT_TRUE(log.Contains(kVorlinkLogError, c.error)) << log.Dump();
    }
}

TEST(ModelDefinitions, RefusesEveryTruncationWithoutReadingPastIt) {
    auto sent = FullTable();
    for (uint8_t major : {1, 2, 3}) {
        std::vector<uint8_t> payload = Pack(*sent, major);
        LogCapture log;
        log.ExpectAnyLine();
        // Every proper prefix, from empty to one byte short, must be refused in each version.
        // ExpectAnyLine lets the errors these cuts log pass.
        for (size_t length = 0; length < payload.size(); ++length) {
            // The copy is exactly length bytes, so nothing readable lies past the cut.
            std::vector<uint8_t> cut(payload.begin(), payload.begin() + length);
            const uint8_t version[4] = {major, 0, 0, 0};
            std::unique_ptr<DataDescriptions> got(
                UnpackModelDefinitions(cut.data(), static_cast<int>(length), version));
            ASSERT_EQ(got, nullptr) << "major " << int(major) << " length " << length;
        }
    }
}

TEST(ModelDefinitions, CutsLongTextsToTheirField) {
    LogCapture log;
    std::vector<uint8_t> payload = {1, 0, 0, 0, 4, 0, 0, 0, 11, 0, 0, 0};  // one device, id 11
    payload.insert(payload.end(), 300, 'n');  // name: 300 characters for a 128-byte field
    payload.push_back(0);
    payload.push_back(0);  // empty serial
    // Eight zero bytes, then a channel count of 1.
    payload.insert(payload.end(), {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    payload.insert(payload.end(), 400, 'c');  // one channel name of 400 characters
    payload.push_back(0);
    auto got = Unpack(payload, 3);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->descriptions[0].device, nullptr);
    // The 300-character name is cut to 127 characters plus a NUL. The 400-character channel name
    // is cut to 255, and unpacking still succeeds.
    EXPECT_EQ(std::strlen(got->descriptions[0].device->name), 127u);
    EXPECT_EQ(std::strlen(got->descriptions[0].device->channelNames[0]), 255u);
}

TEST(ModelDefinitions, UnknownVersionYieldsNoTable) {
    LogCapture log;
    DataDescriptions empty;
    // The payload is packed as 3.x but read as major 0, which the unpacker does not handle. No
    // table comes back, and no error line is logged, since this capture expects none.
    EXPECT_EQ(Unpack(Pack(empty, 3), 0), nullptr);
}

}  // namespace
