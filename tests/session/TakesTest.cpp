#include <maya/MAnimControl.h>
#include <maya/MTime.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"
#include "vorlink/MotionFile.h"
#include "vorlink/SmpteTimecode.h"

namespace {

using orra::session_test::at;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::countOutput;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;

constexpr const char* kAttributes[] = {"translateX", "translateY", "translateZ", "rotateX",
                                       "rotateY",    "rotateZ",    "focalLength"};
constexpr unsigned kTimecodeRate = 30;

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The keys file's rows: frame, then the seven values.
std::vector<std::vector<double>> keysFile(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> text = lines(path);
    for (std::size_t i = 1; i < text.size(); ++i) {
        std::vector<double> row;
        std::stringstream fields(text[i]);
        std::string field;
        int column = 0;
        while (std::getline(fields, field, ',')) {
            if (column++ != 1) {  // the sample's frame number is not on the camera
                row.push_back(std::stod(field));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

class TakesTest : public ConnectedCameraTest {
  protected:
    void SetUp() override {
        ConnectedCameraTest::SetUp();
        ASSERT_TRUE(standin::setPlaybackRange(0, 1000));
        folder_ = tempPath("takes");
        mediator().setTakesFolder(folder_);
    }

    // Records a take from scene frame start to end at 24 fps and 120 Hz: sample i has
    // x = offset + i cm, a roll of roll + i * rollStep degrees and the timecode 01:00:00:00 plus
    // firstTimecode + i frames at 30 fps.
    void recordTake(int start, int end, int samples, float offset, uint64_t firstTimecode = 0,
                    double roll = 30.0, double rollStep = 0.0) {
        Mediator& m = mediator();
        m.settings().setSampleRate(120.0);
        ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(start, MTime::uiUnit())));
        ASSERT_EQ(m.startRecording(), 0);
        std::vector<MocapFrameOfData> batch;
        const uint64_t hour = 3600 * kTimecodeRate;
        for (int i = 0; i < samples; ++i) {
            MocapFrameOfData frame = makeFrame(
                frameNumber_++,
                {at(rotatedAbout(0, roll + i * rollStep), offset + static_cast<float>(i), 2, 3)});
            frame.timecode =
                SmpteTimecode::FromFrameCount(hour + firstTimecode + i, kTimecodeRate).Packed();
            batch.push_back(frame);
            if (batch.size() == 50 || i + 1 == samples) {
                update(batch);
                batch.clear();
            }
        }
        ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(end, MTime::uiUnit())));
        ASSERT_EQ(m.stopRecording(), 0);
    }

    // A node's keys: one row per key, the frame then the seven attributes' values.
    std::vector<std::vector<double>> cameraKeys(const std::string& transformName) const {
        const MObject transform = standin::findNode(transformName);
        const MObject shape = standin::findNode(transformName + "Shape");
        std::vector<std::vector<double>> rows;
        for (int a = 0; a < 7; ++a) {
            std::vector<standin::CurveKey> keys;
            standin::curveKeys(a == 6 ? shape : transform, kAttributes[a], &keys);
            rows.resize(std::max(rows.size(), keys.size()));
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (a == 0) {
                    rows[k].push_back(keys[k].time.as(MTime::uiUnit()));
                }
                rows[k].push_back(keys[k].value);
            }
        }
        return rows;
    }

    std::vector<TakeEntry> log() const {
        std::vector<TakeEntry> entries;
        EXPECT_EQ(TakeArchive(folder_).readLog(&entries), 0);
        return entries;
    }

    std::string folder_;
    int32_t frameNumber_ = 1000;
};

TEST_F(TakesTest, TakesInARowEachKeepTheirFilesUnderTheNextNumber) {
    // A take from an earlier session: numbers go on from it, and its file stays as it is.
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    std::ofstream(folder_ + "/take004.motion") << "earlier\n";

    recordTake(10, 20, 60, 1.0f);
    recordTake(10, 20, 60, 100.0f, 500);

    const TakeArchive archive(folder_);
    EXPECT_EQ(lines(archive.motionPath(4)), std::vector<std::string>{"earlier"});
    const std::vector<TakeEntry> entries = log();
    ASSERT_EQ(entries.size(), 2u);
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const TakeEntry& e = entries[t];
        EXPECT_EQ(e.number, 5 + t);
        EXPECT_EQ(e.camera, "vcam");
        EXPECT_EQ(e.rigidBody, "CameraRig");
        EXPECT_EQ(e.firstFrame, 10);
        EXPECT_EQ(e.lastFrame, 19);
        EXPECT_EQ(e.firstTimecode, t == 0 ? "01:00:00:00" : "01:00:16:20");
        EXPECT_EQ(e.lastTimecode, t == 0 ? "01:00:01:29" : "01:00:18:19");
        EXPECT_EQ(e.samples, 60u);
        EXPECT_EQ(e.keys, 10u);
        EXPECT_EQ(e.result, "baked");
        EXPECT_EQ(e.sampleRate, 120.0);

        // The samples, replayable, with their timecodes.
        orra::tools::MotionFile motion;
        std::string error;
        ASSERT_TRUE(
            orra::tools::ReadMotionFile(archive.motionPath(e.number), &motion, &error, nullptr))
            << error;
        EXPECT_TRUE(motion.timecodes);
        ASSERT_EQ(motion.rows.size(), 60u);
        EXPECT_EQ(motion.rows[0].x, t == 0 ? 1.0f : 100.0f);
        EXPECT_EQ(SmpteTimecode::Unpack(motion.rows[59].timecode, 0).Format(), e.lastTimecode);
        EXPECT_EQ(keysFile(archive.keysPath(e.number)).size(), 10u);
    }
    EXPECT_EQ(mediator().lastTake().number, 6);
    // The second take's keys are the ones on the camera.
    const std::vector<std::vector<double>> onCamera = cameraKeys("vcam");
    EXPECT_EQ(onCamera, keysFile(archive.keysPath(6)));
    EXPECT_EQ(TakeArchive(folder_).nextNumber(), 7);
}

// A scene unit without a frame rate keys the first sample and stops: the take is kept all the
// same, and says so.
TEST_F(TakesTest, ATakeThatFailsToBakeIsKeptWithItsResult) {
    ASSERT_TRUE(MTime::setUIUnit(MTime::kSeconds));
    recordTake(2, 7, 40, 1.0f);
    ASSERT_TRUE(MTime::setUIUnit(MTime::kFilm));

    const std::vector<TakeEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].samples, 40u);
    EXPECT_EQ(entries[0].keys, 1u);
    EXPECT_NE(entries[0].result, "baked");
    EXPECT_NE(entries[0].result.find("1 of 5"), std::string::npos) << entries[0].result;
    const TakeArchive archive(folder_);
    EXPECT_TRUE(exists(archive.motionPath(1)));
    EXPECT_EQ(keysFile(archive.keysPath(1)).size(), 1u);
}

// A take log on a full disk, or a takes folder that cannot be made: one error line, and the
// camera's keys and the session as without the takes folder.
TEST_F(TakesTest, AFullDiskOrAnUnwritableFolderLeavesTheCameraAndTheSessionAlone) {
    struct Case {
        const char* name;
        bool fullLog;  // else the folder lies under a plain file
        bool filesKept;
    };
    const Case cases[] = {{"take log on a full disk", true, true},
                          {"folder under a file", false, false}};
    expectErrorOutput();
    int camera = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::clearOutput();
        const std::string folder = tempPath("case" + std::to_string(camera));
        if (c.fullLog) {
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
            ASSERT_EQ(symlink("/dev/full", (folder + "/takes.log").c_str()), 0);
            mediator().setTakesFolder(folder);
        } else {
            std::ofstream(folder) << "a file\n";
            mediator().setTakesFolder(folder + "/takes");
        }
        const std::string name = "cam" + std::to_string(++camera);
        standin::createCamera(name, name + "Shape");
        ASSERT_EQ(mediator().selectCamera(name + "Shape"), 0);

        recordTake(1, 11, 60, 1.0f);

        EXPECT_EQ(countOutput("Take not kept in full", standin::OutputKind::Error), 1);
        const std::vector<std::vector<double>> keys = cameraKeys(name);
        ASSERT_EQ(keys.size(), 10u);
        EXPECT_EQ(keys[9][1], 1.0 + 45.0);  // scene frame 10 is sample 45
        EXPECT_FALSE(mediator().recordingKeys());
        EXPECT_EQ(mediator().take().samples.size(), 60u);
        EXPECT_EQ(exists(TakeArchive(folder).motionPath(1)), c.filesKept);
        // The session goes on: the camera still follows and the next take records.
        const uint64_t updates = mediator().directUpdateCounts().cameraUpdates;
        update(frameNumber_++, at(rotatedAbout(0, 0.0), 7.0f, 0, 0));
        EXPECT_EQ(mediator().directUpdateCounts().cameraUpdates, updates + 1);
        ASSERT_EQ(mediator().startRecording(), 0);
        ASSERT_EQ(mediator().stopRecording(), 0);
    }
}

// The copy takes the host's next free name when "<camera>_take<NNN>" is taken, and keeps the
// take's keys when the next take goes onto the camera.
TEST_F(TakesTest, KeepEachTakeAsItsOwnCamera) {
    mediator().setKeepTakeCameras(true);
    standin::createCamera("vcam_take001", "vcam_take001Shape");
    recordTake(1, 6, 30, 1.0f);
    const std::string copy = mediator().lastTakeCamera();
    EXPECT_EQ(copy, "vcam_take2");  // the host's next free name
    const std::vector<std::vector<double>> first = cameraKeys("vcam");
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(cameraKeys(copy), first);

    recordTake(1, 6, 30, 50.0f);
    EXPECT_NE(cameraKeys("vcam"), first);
    EXPECT_EQ(cameraKeys(copy), first);
    EXPECT_EQ(mediator().lastTake().number, 2);
    EXPECT_EQ(mediator().lastTakeCamera(), "vcam_take002");

    // Off: no copy.
    mediator().setKeepTakeCameras(false);
    recordTake(1, 6, 30, 9.0f);
    EXPECT_EQ(mediator().lastTakeCamera(), "");
}

// Across the half turn too: the second take rolls from 170 degrees on to -170.
TEST_F(TakesTest, KeyOntoCameraGivesTheKeysOfTheOriginalBake) {
    recordTake(5, 30, 150, 1.0f, 0, 30.0, 1.0);
    recordTake(5, 30, 150, 1.0f, 0, 170.0, 0.15);
    const std::vector<std::vector<double>> original = cameraKeys("vcam");
    ASSERT_EQ(original.size(), 25u);
    EXPECT_LT(original.back()[4], 0.0);

    standin::createCamera("other", "otherShape");
    ASSERT_EQ(mediator().selectCamera("otherShape"), 0);
    ASSERT_EQ(mediator().keyTakeOntoCamera(2), 0);
    const std::vector<std::vector<double>> keyed = cameraKeys("other");
    ASSERT_EQ(keyed.size(), original.size());
    // From the take's samples file: the very keys. Without it (a take kept by hand, or before
    // takes had one) from the motion file, whose angles pass a float quaternion.
    const std::string exactFile = TakeArchive(folder_).samplesPath(2);
    ASSERT_TRUE(exists(exactFile));
    EXPECT_EQ(keyed, original);
    ASSERT_EQ(unlink(exactFile.c_str()), 0);
    standin::createCamera("third", "thirdShape");
    ASSERT_EQ(mediator().selectCamera("thirdShape"), 0);
    ASSERT_EQ(mediator().keyTakeOntoCamera(2), 0);
    const std::vector<std::vector<double>> approximate = cameraKeys("third");
    ASSERT_EQ(approximate.size(), original.size());
    for (std::size_t k = 0; k < approximate.size(); ++k) {
        ASSERT_EQ(approximate[k].size(), 8u);
        EXPECT_EQ(approximate[k][0], original[k][0]);
        for (std::size_t a = 1; a < 8; ++a) {
            EXPECT_NEAR(approximate[k][a], original[k][a], 1e-6) << "key " << k << " value " << a;
        }
    }
    expectErrorOutput();
    EXPECT_EQ(mediator().keyTakeOntoCamera(99), 1);
}

// A sample line reads back to the very numbers written; a line that is not one is refused.
TEST(TakeArchiveTest, SampleLinesReadBackToTheBit) {
    RecordedSample s;
    s.mocapFrame = -7;
    s.x = 1.0 / 3.0;
    s.y = -0.0;
    s.z = 1e-300;
    s.rx = 179.99999999999997;
    s.ry = -90.0;
    s.rz = 0.1 + 0.2;
    s.focalLength = 35.000000000000007;
    s.timecode = 0x173B3B1Du;  // 23:59:59:29
    s.timecodeSubframe = 4294967295u;
    RecordedSample back;
    ASSERT_TRUE(TakeArchive::parseSample(TakeArchive::formatSample(s), &back));
    EXPECT_EQ(std::memcmp(&back.x, &s.x, 7 * sizeof(double)), 0);
    EXPECT_EQ(back.mocapFrame, s.mocapFrame);
    EXPECT_EQ(back.timecode, s.timecode);
    EXPECT_EQ(back.timecodeSubframe, s.timecodeSubframe);
    for (const char* line :
         {"", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9,10,11", "1,2,3,4,5,6,7,8,-9,10",
          "1,x,3,4,5,6,7,8,9,10", "1,2 ,3,4,5,6,7,8,9,10"}) {
        EXPECT_FALSE(TakeArchive::parseSample(line, &back)) << line;
    }
}

// Names with the log's separator and unprintable bytes read back as written.
TEST(TakeArchiveTest, LogLinesReadBackAsWritten) {
    TakeEntry e;
    e.number = 12;
    e.date = "2026-01-02T03:04:05";
    e.camera = "shot,1\\a";
    e.rigidBody = "Rig \x01\xff";
    e.firstFrame = -3;
    e.lastFrame = 40;
    e.firstTimecode = "01:02:03:04.1";
    e.samples = 9;
    e.keys = 4;
    e.result = "baked 4 of 44 frames: no sample for the rest";
    e.sampleRate = 119.88;
    e.focalLength = 35.5;
    TakeEntry back;
    ASSERT_TRUE(TakeArchive::parseEntry(TakeArchive::formatEntry(e), &back));
    EXPECT_EQ(TakeArchive::formatEntry(back), TakeArchive::formatEntry(e));
    EXPECT_EQ(back.camera, e.camera);
    EXPECT_EQ(back.rigidBody, e.rigidBody);
    EXPECT_EQ(back.sampleRate, e.sampleRate);
    for (const char* bad : {"", "take,date", "0,,,,0,0,,,0,0,,0,0", "1,,,,0,0,,,0,0,\\q,0,0",
                            "1,,,,0,0,,,0,0,,0,0,0"}) {
        EXPECT_FALSE(TakeArchive::parseEntry(bad, &back)) << bad;
    }
}

}  // namespace
