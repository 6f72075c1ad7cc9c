/*
 * Checks that a recording take collects one sample per frame fed through the direct update and, on
 * stop, bakes keys on the selected camera, one per whole scene frame from the start time up to but
 * not including the stop time. Each test sets the UI time unit and the current time, calls
 * startRecording, streams frames, moves the current time to the end and calls stopRecording. It
 * then reads back the curve keys and counts lines of host output. The UI unit is global host
 * state, so each test that changes it sets it back to film.
 */
#include <maya/MAnimControl.h>
#include <maya/MFnAnimCurve.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MObject.h>
#include <maya/MTime.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iterator>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "capture/CaptureServerNames.h"
#include "mediator/Mediator.h"

namespace {

using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::countOutput;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;

// The six transform channels a take keys; every case expects each of them to get as many keys as
// it has sample indices.
constexpr const char* kTransformAttributes[] = {"translateX", "translateY", "translateZ",
                                                "rotateX",    "rotateY",    "rotateZ"};
// Expected exactly once when the take runs out of samples before the stop frame, or when the unit
// is not frame-based; otherwise never.
constexpr const char* kWarning =
    "[Mediator] record warning : request frame is outside of mocap frame range.";
constexpr double kDegreesToRadians = 0.017453292519943295;
// Every streamed sample is rolled by this angle about X, so each sample's rx reads back close to
// 30 degrees.
constexpr double kRollDegrees = 30.0;

// Radians as the take keys them: the degrees and the product each pass float32.
double keyedRadians(double degrees) {
    // The inner cast rounds the degrees before the multiply, so angles not exact in float32 can
    // key differently from one rounding of degrees times pi/180. For example, keyedRadians(30.0)
    // is float(30.0 * 0.0174532925...), about 0.5235988f.
    return static_cast<float>(static_cast<double>(static_cast<float>(degrees)) * kDegreesToRadians);
}

// Adds a playback range that holds every current time these tests set, plus helpers to give each
// take its own camera, stream numbered samples and read keys.
class RecordingTest : public ConnectedCameraTest {
  protected:
    void SetUp() override {
        ConnectedCameraTest::SetUp();
        ASSERT_TRUE(standin::setPlaybackRange(0, 1000));
    }

    // A camera of its own for a take, selected.
    void useCamera(const std::string& name) {
        // shape_ and transform_ are replaced, so keys() reads this camera's curves and not those
        // left by an earlier case.
        shape_ = standin::createCamera(name, name + "Shape");
        transform_ = standin::findNode(name);
        ASSERT_EQ(mediator().selectCamera(name + "Shape"), 0);
    }

    // Streams count frames through the direct update; sample i has x = i + 1 cm.
    void streamSamples(int count) {
        // Frames go in batches of at most 50, and update() runs the direct update once per batch.
        // For example, 120 samples go as 50, 50 and 20. Frame numbers start at 1000.
        std::vector<MocapFrameOfData> batch;
        for (int i = 0; i < count; ++i) {
            batch.push_back(makeFrame(1000 + i, {at(rotatedAbout(0, kRollDegrees),
                                                    static_cast<float>(i + 1), 2.0f, 3.0f)}));
            // The second test sends the last, partial batch; a count of 0 sends nothing.
            if (batch.size() == 50 || i + 1 == count) {
                update(batch);
                batch.clear();
            }
        }
    }

    void setTime(double value) {
        // The value is read in the current UI unit, so it is a scene frame in whichever unit the
        // case has set.
        ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(value, MTime::uiUnit())));
    }

    std::vector<standin::CurveKey> keys(const char* attribute) const {
        std::vector<standin::CurveKey> result;
        // focalLength lives on the shape node; every other attribute is read from the transform.
        const bool onShape = std::string(attribute) == "focalLength";
        standin::curveKeys(onShape ? shape_ : transform_, attribute, &result);
        return result;
    }
};

// Each case sets a unit, a sample rate, a sample count and start and end frames; key i lands on
// frame start + i and holds the sample listed at indices[i].
TEST_F(RecordingTest, BakingTakesTheSampleOfEachSceneFrame) {
    struct Case {
        const char* name;
        MTime::Unit unit;
        double sampleRate;
        int samples;
        int start;
        int end;
        std::vector<int> indices;  // the sample keyed on each scene frame from start on
        bool warning;
    };
    // Sample indices 0, step, 2*step and so on up to last, inclusive. every(5, 245) gives 50
    // indices, one for each frame from 10 to 59 at 24 fps and 120 Hz.
    auto every = [](int step, int last) {
        std::vector<int> v;
        for (int i = 0; i <= last; i += step) {
            v.push_back(i);
        }
        return v;
    };
    // The sample at the time of each of count scene frames, at frames/seconds fps.
    auto sampled = [](long long sampleRate, long long frames, long long seconds, int count) {
        // Integer math keeps fractional rates exact: 23.976 fps is 24000 frames per 1001 s. Frame
        // i's sample is i * rate * seconds / frames, truncated. At 120 Hz, i = 1 gives 120120 /
        // 24000, so sample 5.
        std::vector<int> v;
        for (long long i = 0; i < count; ++i) {
            v.push_back(static_cast<int>(i * sampleRate * seconds / frames));
        }
        return v;
    };
    const Case cases[] = {
        {"24 fps at 120 Hz", MTime::kFilm, 120.0, 250, 10, 60, every(5, 245), false},
        {"30 fps at 60 Hz", MTime::kNTSCFrame, 60.0, 100, 1, 41, every(2, 78), false},
        {"too few samples end with the warning", MTime::kFilm, 120.0, 10, 1, 51, {0, 5}, true},
        {"a clock unit keys the first sample only", MTime::kSeconds, 120.0, 250, 2, 7, {0}, true},
        // Everyday production rates, and the frame units above 125, at their true rates.
        {"23.976 fps at 120 Hz", MTime::k23_976FPS, 120.0, 250, 2, 42,
         sampled(120, 24000, 1001, 40), false},
        {"29.97 drop frame at 120 Hz", MTime::k29_97DF, 120.0, 250, 2, 42,
         sampled(120, 30000, 1001, 40), false},
        {"240 fps at 120 Hz", MTime::k240FPS, 120.0, 250, 2, 42, sampled(120, 240, 1, 40), false},
        {"48000 fps at 120 Hz", MTime::k48000FPS, 120.0, 250, 2, 7, {0, 0, 0, 0, 0}, false},
        {"stopping on the start frame bakes nothing", MTime::kFilm, 120.0, 50, 5, 5, {}, false},
        // Not a rate: the server's 120 Hz stands in for it, instead of one frozen sample.
        {"a sample rate of 0", MTime::kFilm, 0.0, 250, 10, 60, every(5, 245), false},
        {"a NaN sample rate", MTime::kFilm, std::nan(""), 250, 10, 60, every(5, 245), false},
    };
    // Numbers each case's camera, so no two takes share curves.
    int take = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::clearOutput();
        useCamera("take" + std::to_string(++take));
        Mediator& m = mediator();
        ASSERT_TRUE(MTime::setUIUnit(c.unit));
        setTime(c.start);
        // The rate is set before the take starts. A rate of 0 or NaN is expected to bake like the
        // simulator's 120 Hz.
        m.settings().setSampleRate(c.sampleRate);

        ASSERT_EQ(m.startRecording(), 0);
        EXPECT_TRUE(m.recordingKeys());
        EXPECT_TRUE(MAnimControl::isPlaying());
        EXPECT_EQ(m.take().startFrame, c.start);
        streamSamples(c.samples);
        // One sample per streamed frame, so the take's size equals the count streamed.
        ASSERT_EQ(m.take().samples.size(), static_cast<std::size_t>(c.samples));
        setTime(c.end);
        ASSERT_EQ(m.stopRecording(), 0);

        EXPECT_FALSE(m.recordingKeys());
        EXPECT_FALSE(MAnimControl::isPlaying());
        EXPECT_EQ(m.take().samples.size(), static_cast<std::size_t>(c.samples));  // kept
        EXPECT_EQ(countOutput(kWarning), c.warning ? 1 : 0);

        const std::vector<standin::CurveKey> tx = keys("translateX");
        ASSERT_EQ(tx.size(), c.indices.size());
        for (std::size_t i = 0; i < tx.size(); ++i) {
            // Keys sit on whole scene frames counted from start, measured in the case's own unit.
            EXPECT_DOUBLE_EQ(tx[i].time.as(c.unit), c.start + static_cast<double>(i));
            // Sample k carries x = k + 1, so each key's value tells which sample it took.
            EXPECT_EQ(tx[i].value, c.indices[i] + 1) << "scene frame " << c.start + i;
        }
        for (const char* attribute : kTransformAttributes) {
            EXPECT_EQ(keys(attribute).size(), c.indices.size()) << attribute;
        }
        const std::vector<standin::CurveKey> rx = keys("rotateX");
        const std::vector<standin::CurveKey> focal = keys("focalLength");
        ASSERT_EQ(focal.size(), c.indices.size());
        for (std::size_t i = 0; i < rx.size(); ++i) {
            // The stored sample keeps degrees, and the key is those degrees converted with the two
            // float32 roundings.
            EXPECT_EQ(rx[i].value, keyedRadians(m.take().samples[c.indices[i]].rx));
            EXPECT_NEAR(m.take().samples[c.indices[i]].rx, kRollDegrees, 1e-3);
            EXPECT_EQ(focal[i].value, 35.0);
        }
        ASSERT_TRUE(MTime::setUIUnit(MTime::kFilm));
    }
}

// Each frame-based unit the host offers bakes at its true rate; the units that are not
// frame-based key their first sample and stop with the range warning. At 48 kHz every rate has a
// sample per scene frame, so the samples keyed show the rate.
TEST_F(RecordingTest, EveryFrameBasedUnitBakesAtItsTrueRate) {
    struct Case {
        const char* name;
        MTime::Unit unit;
        long long frames;   // frames per ...
        long long seconds;  // ... seconds; 0: not frame-based
    };
    const Case cases[] = {
        {"hours", MTime::kHours, 0, 0},
        {"minutes", MTime::kMinutes, 0, 0},
        {"seconds", MTime::kSeconds, 0, 0},
        {"milliseconds", MTime::kMilliseconds, 0, 0},
        {"game", MTime::kGames, 15, 1},
        {"film", MTime::kFilm, 24, 1},
        {"PAL", MTime::kPALFrame, 25, 1},
        {"NTSC", MTime::kNTSCFrame, 30, 1},
        {"show scan", MTime::kShowScan, 48, 1},
        {"PAL field", MTime::kPALField, 50, 1},
        {"NTSC field", MTime::kNTSCField, 60, 1},
        {"2", MTime::k2FPS, 2, 1},
        {"3", MTime::k3FPS, 3, 1},
        {"4", MTime::k4FPS, 4, 1},
        {"5", MTime::k5FPS, 5, 1},
        {"6", MTime::k6FPS, 6, 1},
        {"8", MTime::k8FPS, 8, 1},
        {"10", MTime::k10FPS, 10, 1},
        {"12", MTime::k12FPS, 12, 1},
        {"16", MTime::k16FPS, 16, 1},
        {"20", MTime::k20FPS, 20, 1},
        {"40", MTime::k40FPS, 40, 1},
        {"75", MTime::k75FPS, 75, 1},
        {"80", MTime::k80FPS, 80, 1},
        {"100", MTime::k100FPS, 100, 1},
        {"120", MTime::k120FPS, 120, 1},
        {"125", MTime::k125FPS, 125, 1},
        {"150", MTime::k150FPS, 150, 1},
        {"200", MTime::k200FPS, 200, 1},
        {"240", MTime::k240FPS, 240, 1},
        {"250", MTime::k250FPS, 250, 1},
        {"300", MTime::k300FPS, 300, 1},
        {"375", MTime::k375FPS, 375, 1},
        {"400", MTime::k400FPS, 400, 1},
        {"500", MTime::k500FPS, 500, 1},
        {"600", MTime::k600FPS, 600, 1},
        {"750", MTime::k750FPS, 750, 1},
        {"1000", MTime::k1000FPS, 1000, 1},
        {"1200", MTime::k1200FPS, 1200, 1},
        {"1500", MTime::k1500FPS, 1500, 1},
        {"2000", MTime::k2000FPS, 2000, 1},
        {"3000", MTime::k3000FPS, 3000, 1},
        {"6000", MTime::k6000FPS, 6000, 1},
        {"44100", MTime::k44100FPS, 44100, 1},
        {"48000", MTime::k48000FPS, 48000, 1},
        {"23.976", MTime::k23_976FPS, 24000, 1001},
        {"29.97", MTime::k29_97FPS, 30000, 1001},
        {"29.97 drop frame", MTime::k29_97DF, 30000, 1001},
        {"47.952", MTime::k47_952FPS, 48000, 1001},
        {"59.94", MTime::k59_94FPS, 60000, 1001},
    };
    // At 48 kHz even the fastest unit, 48000 fps, gets one new sample per scene frame. The indices
    // keyed therefore give the rate back: film gives 0, 2000, 4000 and so on.
    constexpr long long kSampleRate = 48000;
    constexpr int kStart = 3;
    constexpr int kFrames = 6;
    Mediator& m = mediator();
    m.settings().setSampleRate(static_cast<double>(kSampleRate));
    int take = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // seconds == 0 marks the clock units (hours to milliseconds), for which sceneFrameRate is
        // expected to return -1.
        const bool frameBased = c.seconds != 0;
        EXPECT_EQ(
            Mediator::sceneFrameRate(c.unit),
            frameBased ? static_cast<double>(c.frames) / static_cast<double>(c.seconds) : -1.0);
        standin::clearOutput();
        useCamera("unit" + std::to_string(++take));
        ASSERT_TRUE(MTime::setUIUnit(c.unit));
        setTime(kStart);
        ASSERT_EQ(m.startRecording(), 0);
        // Exactly the samples the take needs, sample k with x = k + 1.
        std::vector<int> indices = {0};
        if (frameBased) {
            for (long long i = 1; i < kFrames; ++i) {
                indices.push_back(static_cast<int>(i * kSampleRate * c.seconds / c.frames));
            }
        }
        // Streams just up to the last index needed, so frame-based units bake all six frames
        // without the warning.
        streamSamples(indices.back() + 1);
        setTime(kStart + kFrames);
        ASSERT_EQ(m.stopRecording(), 0);

        EXPECT_EQ(countOutput(kWarning), frameBased ? 0 : 1);
        const std::vector<standin::CurveKey> tx = keys("translateX");
        ASSERT_EQ(tx.size(), indices.size());
        for (std::size_t i = 0; i < tx.size(); ++i) {
            EXPECT_EQ(tx[i].time.as(c.unit), kStart + static_cast<double>(i));
            EXPECT_EQ(tx[i].value, indices[i] + 1) << "scene frame " << kStart + i;
            // takeSampleIndex must agree with the sample the bake keyed on frame i.
            EXPECT_EQ(m.takeSampleIndex(static_cast<int>(i)), indices[i]);
        }
    }
    ASSERT_TRUE(MTime::setUIUnit(MTime::kFilm));
}

// At 23.976 fps scene frame 24 is 1.001 s into the take, the time of sample 1001 at 1000 Hz:
// the keys land on whole scene frames and each takes the sample of its frame's time, even where
// the rate as a decimal (23.976023...) would put it one sample early.
TEST_F(RecordingTest, FractionalRateKeysEachSceneFrameWithTheSampleOfItsTime) {
    Mediator& m = mediator();
    m.settings().setSampleRate(1000.0);
    ASSERT_TRUE(MTime::setUIUnit(MTime::k23_976FPS));
    // The take starts on frame 1 and stops on frame 51, giving 50 keys.
    setTime(1);
    ASSERT_EQ(m.startRecording(), 0);
    // The last key needs sample 49 * 1001 / 24 = 2043, so 2100 samples cover every frame.
    streamSamples(2100);  // sample k has x = k + 1
    setTime(1 + 50);
    ASSERT_EQ(m.stopRecording(), 0);

    const std::vector<standin::CurveKey> tx = keys("translateX");
    ASSERT_EQ(tx.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("scene frame " + std::to_string(1 + i));
        EXPECT_EQ(tx[i].time.as(MTime::k23_976FPS), 1 + i);
        EXPECT_NEAR(tx[i].time.as(MTime::kSeconds), (1 + i) * 1001.0 / 24000.0, 1e-12);
        EXPECT_EQ(tx[i].value, i * 1001 / 24 + 1);  // i / (24000 / 1001) s at 1000 Hz
    }
    EXPECT_EQ(tx[24].value, 1001 + 1);
    EXPECT_EQ(tx[48].value, 2002 + 1);
    EXPECT_EQ(countOutput(kWarning), 0);
    ASSERT_TRUE(MTime::setUIUnit(MTime::kFilm));
}

// Rotate keys are float32(float32(degrees) x pi/180) of each sample's degrees, on all three
// axes. The samples come from tracked frames (the direct update is what fills a take), turned by
// angles where the rounding of the degrees shows in the key.
TEST_F(RecordingTest, RotateKeysRoundTheDegreesAndTheRadiansToSinglePrecision) {
    const double angles[] = {-4.995065896644773, 3.1261869746249449, 3.1365092249084512,
                             51.953088086720754, -78.6394949501898,  -174.09688754977327,
                             11.352506468191507, -176.17955793245801};
    constexpr int kCases = static_cast<int>(std::size(angles));
    Mediator& m = mediator();
    // At 24 Hz in the default film unit, key i takes sample i, so each key checks exactly one
    // sample's angles.
    m.settings().setSampleRate(24.0);  // one sample per scene frame
    setTime(1);
    ASSERT_EQ(m.startRecording(), 0);
    std::vector<MocapFrameOfData> frames;
    for (int i = 0; i < kCases; ++i) {
        const double position[3] = {1.0, 2.0, 3.0};
        // The middle angle stays within a quarter turn, where the angles read back are these.
        const double rotation[3] = {angles[i], angles[(i + 1) % kCases] * 0.4,
                                    angles[(i + 2) % kCases]};
        // Frame numbers run from 1 to kCases, and every sample goes in one batch through one
        // direct update.
        frames.push_back(makeFrame(i + 1, {orra::session_test::bodyFromEuler(position, rotation)}));
    }
    update(frames);
    ASSERT_EQ(m.take().samples.size(), std::size(angles));
    // The stop time is kCases frames past the start, so every sample is keyed.
    setTime(1 + kCases);
    ASSERT_EQ(m.stopRecording(), 0);

    const char* rotate[3] = {"rotateX", "rotateY", "rotateZ"};
    int degreesRoundingShows = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<standin::CurveKey> keyed = keys(rotate[axis]);
        ASSERT_EQ(keyed.size(), std::size(angles)) << rotate[axis];
        for (int i = 0; i < kCases; ++i) {
            const RecordedSample& s = m.take().samples[static_cast<std::size_t>(i)];
            const double degrees = axis == 0 ? s.rx : axis == 1 ? s.ry : s.rz;
            EXPECT_EQ(keyed[i].value, keyedRadians(degrees))
                << std::setprecision(17) << rotate[axis] << " of " << degrees << " degrees keyed "
                << keyed[i].value;
            // Counts keys where one rounding of degrees times pi/180 would give another float. At
            // least three such keys show that the degrees are rounded first.
            if (keyedRadians(degrees) != static_cast<float>(degrees * kDegreesToRadians)) {
                ++degreesRoundingShows;
            }
        }
    }
    // Inputs where a key without the first rounding would differ.
    EXPECT_GE(degreesRoundingShows, 3);
}

TEST_F(RecordingTest, ExistingCurvesAreReusedAndAMissingOneIsReported) {
    // Curves on everything but rotateZ, as left by an earlier take keyed by hand.
    for (const char* attribute : {"translateX", "translateY", "translateZ", "rotateX", "rotateY"}) {
        // A curve is made on each channel but rotateZ, so the bake has to reuse five curves and
        // find none for rotateZ.
        MFnAnimCurve curve;
        MFnDependencyNode node(transform_);
        MStatus status;
        curve.create(transform_, node.attribute(attribute), nullptr, &status);
        ASSERT_TRUE(status) << attribute;
    }
    MFnAnimCurve focal;
    MStatus status;
    focal.create(shape_, MFnDependencyNode(shape_).attribute("focalLength"), nullptr, &status);
    ASSERT_TRUE(status);

    Mediator& m = mediator();
    // Start at frame 20 and stop at 23 bakes frames 20, 21 and 22, so three keys per channel.
    setTime(20);
    ASSERT_EQ(m.startRecording(), 0);
    streamSamples(20);
    setTime(23);
    ASSERT_EQ(m.stopRecording(), 0);

    EXPECT_EQ(keys("translateX").size(), 3u);
    EXPECT_EQ(keys("rotateY").size(), 3u);
    EXPECT_EQ(keys("focalLength").size(), 3u);
    std::vector<standin::CurveKey> none;
    // No curve is made for rotateZ, and each of the three frames logs its key failure. The
    // unqualified count of 3 shows no other channel failed.
    EXPECT_FALSE(standin::curveKeys(transform_, "rotateZ", &none));  // no curve was made
    EXPECT_EQ(countOutput("[Mediator] Err adding keyframe (RotZ)"), 3);
    EXPECT_EQ(countOutput("[Mediator] Err adding keyframe"), 3);
}

// The camera deleted before the stop: there is nothing to make curves on. Each step says so and
// baking goes on to the end without keying anything.
TEST_F(RecordingTest, CameraDeletedBeforeTheStopLogsEachFailure) {
    Mediator& m = mediator();
    setTime(1);
    ASSERT_EQ(m.startRecording(), 0);
    streamSamples(20);
    // The transform is deleted after the samples are taken but before the bake.
    ASSERT_TRUE(standin::deleteNode(transform_));
    setTime(4);
    EXPECT_EQ(m.stopRecording(), 0);

    // One failure to get a function set, six transform attributes not found and one focal length
    // attribute not found.
    EXPECT_EQ(countOutput("[Mediator]Failure to create function set"), 1);
    EXPECT_EQ(countOutput("[Mediator]Failure to find attribute"), 6);
    EXPECT_EQ(countOutput("[Mediator]Failure to find focallength attribute"), 1);
    for (const char* attribute : {"translateX", "translateY", "translateZ", "rotateX", "rotateY",
                                  "rotateZ", "focalLength"}) {
        EXPECT_EQ(countOutput("[Mediator] Failure creating MFnAnimCurve function set (" +
                              std::string(attribute) + ")"),
                  1)
            << attribute;
    }
    for (const char* key : {"(X)", "(Y)", "(Z)", "(RotX)", "(RotY)", "(RotZ)", "(FocalLength)"}) {
        // Each of the seven channels logs one failed key for each of the three frames from 1 to 3.
        EXPECT_EQ(countOutput(std::string("[Mediator] Err adding keyframe ") + key), 3) << key;
    }
    // The 20 samples cover all three frames, so only the camera failures are logged and the range
    // warning is not.
    EXPECT_EQ(countOutput(kWarning), 0);
    EXPECT_FALSE(m.recordingKeys());
}

TEST_F(RecordingTest, StartingAgainEmptiesTheSamplesAndTheQueue) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);
    streamSamples(5);
    // Queued without an update, so it is still waiting when the next take starts.
    queue(makeFrame(9000, {at(BodyPose(), 1.0f, 1.0f, 1.0f)}));  // queued before the next take
    // Starting again drops the earlier take's samples and the waiting frame, so the new take
    // starts empty.
    ASSERT_EQ(m.startRecording(), 0);
    EXPECT_TRUE(m.take().samples.empty());
    EXPECT_EQ(queuedFrames(), 0);
}

// With mocap channels on, starting and stopping run the host's device recording scripts in place
// of baking keys. The test expects exactly three scripts, each shown and none undoable.
TEST_F(RecordingTest, DeviceRecordingIsTheHostsOwn) {
    Mediator& m = mediator();
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    standin::clearScripts();
    ASSERT_EQ(m.startRecording(), 0);
    ASSERT_EQ(m.stopRecording(), 0);
    const std::vector<standin::ScriptRecord> scripts = standin::scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].text, "recordDevice -device Lumis;");
    EXPECT_EQ(scripts[1].text, "recordDevice -device Lumis -state false;");
    EXPECT_EQ(scripts[2].text, "applyTake -device Lumis;");
    for (const standin::ScriptRecord& script : scripts) {
        EXPECT_TRUE(script.displayEnabled);
        EXPECT_FALSE(script.undoEnabled);
    }
    EXPECT_FALSE(m.recordingKeys());
    EXPECT_FALSE(MAnimControl::isPlaying());
}

}  // namespace
