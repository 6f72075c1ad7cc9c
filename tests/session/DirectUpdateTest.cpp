#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "motion/EulerAngles.h"
#include "motion/Smoothing.h"
#include "pose/PoseRunner.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::CameraPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;

// Angles pass float32 twice on their way to the host (the conversion and the radians).
constexpr double kAngleTolerance = 1e-3;  // degrees
constexpr double kRadiansToDegrees = 57.29577951308232;

// q = a * b (Hamilton): the rotation b first, then a, about fixed axes.
BodyPose compose(const BodyPose& a, const BodyPose& b) {
    BodyPose q;
    q.qw = a.qw * b.qw - a.qx * b.qx - a.qy * b.qy - a.qz * b.qz;
    q.qx = a.qw * b.qx + a.qx * b.qw + a.qy * b.qz - a.qz * b.qy;
    q.qy = a.qw * b.qy - a.qx * b.qz + a.qy * b.qw + a.qz * b.qx;
    q.qz = a.qw * b.qz + a.qx * b.qy - a.qy * b.qx + a.qz * b.qw;
    return q;
}

class DirectUpdateTest : public ConnectedCameraTest {};

TEST_F(DirectUpdateTest, RateLimitFollowsFrameNumbers) {
    struct Case {
        const char* name;
        double sampleRate;
        std::vector<int> setOn;  // frame numbers 1 to 6 that set the camera
    };
    const Case cases[] = {
        {"half the server rate", 60.0, {2, 4, 6}},
        {"the server rate", 120.0, {1, 2, 3, 4, 5, 6}},
        {"a third of the server rate", 40.0, {3, 6}},
        // Not a rate: the server's rate stands in for it.
        {"0", 0.0, {1, 2, 3, 4, 5, 6}},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), {1, 2, 3, 4, 5, 6}},
        {"negative", -60.0, {1, 2, 3, 4, 5, 6}},
    };
    float marker = 0.0f;  // x of each frame: tells which frame last set the camera
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.settings().setSampleRate(c.sampleRate);
        // A frame numbered 0 restarts the count (a lower number is taken at once): the case
        // starts as a fresh session does.
        marker += 1.0f;
        update(0, at(BodyPose(), marker, 1.0f, 1.0f));
        std::vector<int> setOn;
        for (int frame = 1; frame <= 6; ++frame) {
            marker += 1.0f;
            update(frame, at(BodyPose(), marker, 1.0f, 1.0f));
            if (camera().t[0] == marker) {
                setOn.push_back(frame);
            }
        }
        EXPECT_EQ(setOn, c.setOn);
        EXPECT_EQ(queuedFrames(), 0);
    }
}

TEST_F(DirectUpdateTest, LowerFrameNumberSetsTheCameraAtOnce) {
    Mediator& m = mediator();
    m.settings().setSampleRate(60.0);
    update(10, at(BodyPose(), 10.0f, 1.0f, 1.0f));
    update(11, at(BodyPose(), 11.0f, 1.0f, 1.0f));  // too soon
    EXPECT_EQ(camera().t[0], 10.0);
    update(3, at(BodyPose(), 3.0f, 1.0f, 1.0f));  // the server restarted
    EXPECT_EQ(camera().t[0], 3.0);
    // Counted from 3 now: 4 is too soon, 5 is due.
    update(4, at(BodyPose(), 4.0f, 1.0f, 1.0f));
    EXPECT_EQ(camera().t[0], 3.0);
    update(5, at(BodyPose(), 5.0f, 1.0f, 1.0f));
    EXPECT_EQ(camera().t[0], 5.0);
    EXPECT_EQ(m.settings().pose().sampleRate, 60.0);
}

TEST_F(DirectUpdateTest, PosePipelineCases) {
    const BodyPose tilt = compose(rotatedAbout(1, 20.0), rotatedAbout(0, 30.0));  // X then Y
    auto degrees = [](const BodyPose& q, int order) {
        const EulerAngles e = EulerFromQuaternion(q.qx, q.qy, q.qz, q.qw, order);
        return std::vector<double>{e.x * kRadiansToDegrees, e.y * kRadiansToDegrees,
                                   e.z * kRadiansToDegrees};
    };
    const std::vector<double> rotating = degrees(tilt, EulerOrderXYZRotating);
    struct Case {
        const char* name;
        const char* hostApplication;
        std::function<void(Mediator&)> setup;
        std::vector<double> t;
        std::vector<double> r;
    };
    const Case cases[] = {
        {"plain", "Halcyra", [](Mediator&) {}, {1, 2, 3}, {30, 20, 0}},
        {"yaw disabled",
         "Halcyra",
         [](Mediator& m) { m.settings().setRotationEnabled(0, false); },
         {1, 2, 3},
         {0, 20, 0}},
        {"every axis disabled",
         "Halcyra",
         [](Mediator& m) {
             m.settings().editPose(
                 [](PoseSettings& s) { s.enableX = s.enableY = s.enableZ = false; });
             m.settings().editPose([](PoseSettings& s) { s.enablePitch = s.enableRoll = false; });
         },
         {0, 0, 0},
         {30, 0, 0}},
        {"scale before offset",
         "Halcyra",
         [](Mediator& m) {
             m.settings().editPose([&](PoseSettings& s) { s.scale[0] = 2.0f; });
             m.settings().editPose([&](PoseSettings& s) { s.scale[2] = 0.5f; });
             m.settings().setOffset(0, 10.0);
             m.settings().setOffset(1, -2.0);
         },
         {12, 0, 1.5},
         {30, 20, 0}},
        {"Paddock turns x, z and the second angle, about rotating axes",
         "Paddock",
         [](Mediator&) {},
         {-1, 2, -3},
         {rotating[0], -rotating[1], rotating[2]}},
        {"Paddock with a trailing blank is another server",
         "Paddock ",
         [](Mediator&) {},
         {1, 2, 3},
         {30, 20, 0}},
    };
    // The composed tilt really is a different decomposition about rotating axes.
    ASSERT_GT(std::fabs(rotating[2]), 1.0);

    int frame = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        // The server's application decides the conversion: connect to one that names it.
        m.disconnect();
        orra::session_test::FakeServer server = orra::session_test::sessionFakeServer();
        server.application = c.hostApplication;
        useFakeServer(server);
        ASSERT_EQ(connect(), 0);
        ASSERT_EQ(m.tracking().snapshot().application, c.hostApplication);
        c.setup(m);
        frame += 10;
        update(frame, at(tilt, 1.0f, 2.0f, 3.0f));
        const CameraPose pose = camera();
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(pose.t[k], c.t[k]) << "translate " << k;
            EXPECT_NEAR(pose.r[k], c.r[k], kAngleTolerance) << "rotate " << k;
            EXPECT_NEAR(m.motion().appliedPose().rotationDegrees[k], c.r[k], kAngleTolerance);
        }
        // Back to the defaults for the next case.
        m.settings().editPose([](PoseSettings& s) { s.enableX = s.enableY = s.enableZ = true; });
        m.settings().editPose(
            [](PoseSettings& s) { s.enableYaw = s.enablePitch = s.enableRoll = true; });
        m.settings().editPose(
            [&](PoseSettings& s) { s.scale[0] = s.scale[1] = s.scale[2] = 1.0f; });
        m.settings().setOffset(0.0, 0.0, 0.0);
    }
}

// The camera gets float32(position x factor) cm and float32(degrees x pi/180) radians; a sample
// keeps the rounded position and the degrees as converted. Inputs where every one of these
// roundings shows (the unrounded values differ in their last digits), with the results worked
// out apart from this code: Python's struct float32 and the same C library's atan2.
TEST_F(DirectUpdateTest, CameraAndSamplesCarryTheirSinglePrecisionRoundings) {
    struct Case {
        float position[3];  // server units, 10 mm each
        float q[4];
        double translate[3];  // cm
        double radians[3];
        double degrees[3];
    };
    const Case cases[] = {
        {{-110.30f, -191.83f, -37.76f},
         {-0.09f, -0.50f, -0.91f, 0.28f},
         {-110.30000305175781, -191.83000183105469, -37.759998321533203},
         {0.92454612255096436, -0.39095881581306458, -2.7412862777709961},
         {52.972590787355244, -22.400290109521112, -157.06413415340515}},
        {{52.98f, 201.64f, 29.90f},
         {0.21f, -0.54f, -0.68f, -0.16f},
         {52.979999542236328, 201.63999938964844, 29.899999618530273},
         {1.3463741540908813, 0.59018319845199585, -3.1281490325927734},
         {77.141556674903867, 33.815006410831266, -179.22973725549733}},
        {{283.56f, 66.37f, 157.41f},
         {-0.92f, 0.36f, -0.13f, 0.80f},
         {283.55999755859375, 66.370002746582031, 157.41000366210938},
         {-1.7718619108200073, 0.20775000751018524, -0.57609450817108154},
         {-101.52020936997188, 11.903198624144771, -33.007783918867894}},
    };
    const char* translate[3] = {"translateX", "translateY", "translateZ"};
    const char* rotate[3] = {"rotateX", "rotateY", "rotateZ"};
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++frame);
        BodyPose pose = at(BodyPose(), c.position[0], c.position[1], c.position[2]);
        pose.qx = c.q[0];
        pose.qy = c.q[1];
        pose.qz = c.q[2];
        pose.qw = c.q[3];
        update(frame, pose);
        ASSERT_EQ(m.take().samples.size(), static_cast<std::size_t>(frame));
        const RecordedSample& sample = m.take().samples.back();
        const double sampled[6] = {sample.x, sample.y, sample.z, sample.rx, sample.ry, sample.rz};
        for (int k = 0; k < 3; ++k) {
            double value = 0.0;
            ASSERT_TRUE(standin::getAttribute(transform_, translate[k], &value));
            EXPECT_EQ(value, c.translate[k]) << translate[k];
            ASSERT_TRUE(standin::getAttribute(transform_, rotate[k], &value));
            EXPECT_EQ(value, c.radians[k]) << rotate[k];
            EXPECT_EQ(sampled[k], c.translate[k]) << "sample " << translate[k];
            EXPECT_EQ(sampled[3 + k], c.degrees[k]) << "sample " << rotate[k];
        }
    }
}

TEST_F(DirectUpdateTest, SmoothedAngleStaysAtTheSeamWhenItWraps) {
    Mediator& m = mediator();
    m.settings().setSmoothRotation(true);
    int frame = 1;
    for (int i = 0; i < 5; ++i) {
        update(frame++, at(rotatedAbout(0, 179.0), 1.0f, 1.0f, 1.0f));
    }
    for (int i = 0; i < 10; ++i) {
        update(frame++, at(rotatedAbout(0, -179.0), 1.0f, 1.0f, 1.0f));
        const double angle = camera().r[0];
        SCOPED_TRACE(i);
        // Within two degrees of +/-180, never on the long way round through 0.
        EXPECT_LT(180.0 - std::fabs(angle), 2.0) << angle;
    }
    EXPECT_DOUBLE_EQ(m.motion().rotationUnwrap()[0], 360.0);
}

// Translation smoothing works on the tracked position; scale, the axis enables and the offset
// come after it. A raised reset flag seeds the smoothers with the next position, so it is
// followed at once. The expected values come from a smoother of the same settings fed the
// tracked positions alone.
TEST_F(DirectUpdateTest, TranslationSmoothingComesBeforeScaleEnablesAndOffset) {
    Mediator& m = mediator();
    m.settings().setSmoothTranslation(true);
    // The rotation stays still; smoothed too, so that no reset stays pending on its side.
    m.settings().setSmoothRotation(true);
    m.motion().resetSmoothers();
    m.settings().editPose([&](PoseSettings& s) { s.scale[0] = 2.0f; });
    m.settings().setOffset(0, 10.0);
    m.settings().setOffset(1, -3.0);
    CKalmanSmoothing reference;
    reference.alpha = 3.0f;
    reference.beta = 0.5f;
    reference.scale = m.settings().pose().translationSmoothing;
    auto smoothed = [&](double x) {
        double out = x;
        double unused = 0.0;
        reference.Smooth(x, 0.0, out, unused);
        return out;
    };

    update(1, at(BodyPose(), 1.0f, 5.0f, 0.5f));  // seeds: followed exactly
    EXPECT_FALSE(m.motion().resetPending());
    reference.Reset(1.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(camera().t[0], smoothed(1.0) * 2.0 + 10.0);
    EXPECT_DOUBLE_EQ(camera().t[1], 5.0 - 3.0);

    // A jump: the smoothed value lags behind it, then is scaled and offset. Y is off meanwhile,
    // its smoother still following the tracked y.
    m.settings().setPositionEnabled(1, false);
    for (int frame = 2; frame <= 4; ++frame) {
        update(frame, at(BodyPose(), 4.0f, 5.0f, 0.5f));
        const double expected = smoothed(4.0);
        EXPECT_LT(expected, 4.0);
        EXPECT_DOUBLE_EQ(camera().t[0], expected * 2.0 + 10.0) << frame;
        EXPECT_EQ(camera().t[1], -3.0);
    }
    m.settings().setPositionEnabled(1, true);
    update(5, at(BodyPose(), 4.0f, 5.0f, 0.5f));
    EXPECT_NEAR(camera().t[1], 5.0 - 3.0, 1e-9);  // not gliding in from 0

    // A raised flag re-seeds: the next position is taken as it is.
    m.motion().resetSmoothers();
    update(6, at(BodyPose(), -7.0f, 5.0f, 0.5f));
    EXPECT_DOUBLE_EQ(camera().t[0], -7.0 * 2.0 + 10.0);
    EXPECT_FALSE(m.motion().resetPending());
}

TEST_F(DirectUpdateTest, ZeroPoseHoldsTheLastGoodValues) {
    update(1, at(rotatedAbout(0, 30.0), 1.0f, 2.0f, 3.0f));
    update(2, BodyPose());  // all zero: position and angles held
    CameraPose pose = camera();
    EXPECT_EQ(pose.t[0], 1.0);
    EXPECT_EQ(pose.t[2], 3.0);
    EXPECT_NEAR(pose.r[0], 30.0, kAngleTolerance);

    update(3, at(rotatedAbout(1, 10.0), 0.0f, 0.0f, 0.0f));  // position lost, rotation tracked
    pose = camera();
    EXPECT_EQ(pose.t[1], 2.0);
    EXPECT_NEAR(pose.r[0], 0.0, kAngleTolerance);
    EXPECT_NEAR(pose.r[1], 10.0, kAngleTolerance);
}

// A NaN or infinite component from the server is a lost pose, like the exact-zero dropout: the
// camera, the samples and the turn count keep the last good values, and the next good pose
// carries on from them (no whole turns added on the way).
TEST_F(DirectUpdateTest, NonFinitePoseHoldsTheLastGoodValues) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float bad[7];  // x y z qx qy qz qw; 0 stands for the good pose's value
        bool positionHeld;
        bool rotationHeld;
    };
    const Case cases[] = {
        {"NaN x", {kNaN, 0, 0, 0, 0, 0, 0}, true, false},
        {"infinite z", {0, 0, -kInf, 0, 0, 0, 0}, true, false},
        {"NaN qw", {0, 0, 0, 0, 0, 0, kNaN}, false, true},
        {"infinite qy", {0, 0, 0, 0, kInf, 0, 0}, false, true},
        {"all NaN", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, true, true},
    };
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    const BodyPose good = at(rotatedAbout(0, 170.0), 1.0f, 2.0f, 3.0f);
    const BodyPose other = at(rotatedAbout(1, 40.0), 7.0f, 8.0f, 9.0f);
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        update(++frame, good);
        const CameraPose before = camera();
        // The bad components on a pose that differs from the good one everywhere.
        BodyPose bad = other;
        float* fields[7] = {&bad.x, &bad.y, &bad.z, &bad.qx, &bad.qy, &bad.qz, &bad.qw};
        for (int k = 0; k < 7; ++k) {
            if (c.bad[k] != 0.0f) {
                *fields[k] = c.bad[k];
            }
        }
        update(++frame, bad);
        const CameraPose after = camera();
        const RecordedSample& sample = m.take().samples.back();
        const double sampled[6] = {sample.x, sample.y, sample.z, sample.rx, sample.ry, sample.rz};
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(after.t[k]) && std::isfinite(after.r[k]));
            EXPECT_TRUE(std::isfinite(sampled[k]) && std::isfinite(sampled[3 + k]));
            EXPECT_EQ(after.t[k] == before.t[k], c.positionHeld) << "translate " << k;
            EXPECT_EQ(std::fabs(after.r[k] - before.r[k]) < kAngleTolerance,
                      c.rotationHeld || k == 2)  // the other pose turns about Y only
                << "rotate " << k;
            EXPECT_EQ(m.motion().rotationUnwrap()[k], 0.0);
        }
    }
    // Good poses on both sides of the seam still count their turn.
    update(++frame, at(rotatedAbout(0, -170.0), 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(m.motion().rotationUnwrap()[0], 360.0);
}

// A frame without a frame number whose timestamp is not a finite float never becomes the time
// origin; the first finite one does.
TEST_F(DirectUpdateTest, NonFiniteTimestampIsNeverTheTimeOrigin) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    std::vector<MocapFrameOfData> frames;
    const double timestamps[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1e300, 20.0, 20.5};
    for (double t : timestamps) {
        frames.push_back(makeFrame(-1, {at(BodyPose(), 1.0f, 1.0f, 1.0f)}));
        frames.back().timestamp = t;
    }
    update(frames);
    EXPECT_EQ(m.motion().firstTimestamp(), 20.0f);
    ASSERT_EQ(m.take().samples.size(), 5u);
    EXPECT_EQ(m.take().samples[3].mocapFrame, 0);
    EXPECT_EQ(m.take().samples[4].mocapFrame, 60);  // 0.5 s at 120 Hz
}

TEST_F(DirectUpdateTest, MissingBodyStopsTheDrainAndLeavesLaterFramesQueued) {
    update({makeFrame(1, {at(BodyPose(), 1.0f, 1.0f, 1.0f)}),
            makeFrame(2, {at(rotatedAbout(0, 5.0, 2), 2.0f, 2.0f, 2.0f)}),  // body 2 only
            makeFrame(3, {at(BodyPose(), 3.0f, 3.0f, 3.0f)}), makeFrame(4, {})});
    EXPECT_EQ(camera().t[0], 1.0);
    EXPECT_EQ(queuedFrames(), 2);
    mediator().updateCameraDirect();  // frame 3 moves it, the empty frame 4 stops again
    EXPECT_EQ(camera().t[0], 3.0);
    EXPECT_EQ(queuedFrames(), 0);
}

// A sink that fails, standing for anything that can throw during the drain.
class ThrowingSink : public orra::pose::PoseSink {
  public:
    bool trackingSuspended() const override { return false; }
    bool takePose(int32_t, const orra::pose::Pose&) override {
        throw std::runtime_error("sink failed");
    }
};

// The host callbacks catch a failure in the update and carry on; the queue's lock must not stay
// with the main thread, or the receiving thread could never queue a frame again. The failure is
// made inside the one drain loop both live modes run, on the Mediator's own motion and queue.
TEST_F(DirectUpdateTest, FailureDuringTheDrainReleasesTheQueueLock) {
    Mediator& m = mediator();
    queue(makeFrame(1, {at(BodyPose(), 1.0f, 2.0f, 3.0f)}));
    orra::pose::PoseRunInputs inputs;
    inputs.settings = m.settings().pose();
    ThrowingSink sink;
    EXPECT_THROW(m.motion().drain(m.tracking().source()->GetFrameQueue(), inputs, sink),
                 std::runtime_error);

    // The lock is re-entrant, so the test's own thread would always get it: ask another one.
    bool pushed = false;
    std::thread receiver([&] {
        pushed = m.tracking().source()->GetFrameQueue().Push(
            makeFrame(2, {at(BodyPose(), 4.0f, 5.0f, 6.0f)}));
    });
    receiver.join();
    EXPECT_TRUE(pushed);
    m.updateCameraDirect();
    EXPECT_EQ(camera().t[0], 4.0);
}

// Another user holding the queue's lock past 500 ms: the update gives up and leaves the frames
// queued for its next call.
TEST_F(DirectUpdateTest, QueueLockHeldElsewhereLeavesTheFramesQueued) {
    queue(makeFrame(1, {at(BodyPose(), 1.0f, 2.0f, 3.0f)}));
    queue(makeFrame(2, {at(BodyPose(), 4.0f, 5.0f, 6.0f)}));
    BaseSyncObject& lock =
        dynamic_cast<VorlinkInterface&>(*mediator().tracking().source()).GetQueueLock();
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        taken = lock.Lock(500);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        lock.Unlock();
    });
    while (!taken) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mediator().updateCameraDirect();
    done = true;
    holder.join();
    EXPECT_EQ(queuedFrames(), 2);
    EXPECT_EQ(camera().t[0], 0.0);
    EXPECT_EQ(mediator().directUpdateCounts().framesDrained, 0u);

    mediator().updateCameraDirect();
    EXPECT_EQ(queuedFrames(), 0);
    EXPECT_EQ(camera().t[0], 4.0);
}

TEST_F(DirectUpdateTest, NoCameraDrainsTheQueueAndTouchesNothing) {
    Mediator& m = mediator();
    ASSERT_EQ(m.selectCamera(""), 0);
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    update({makeFrame(5, {at(rotatedAbout(0, 30.0), 1.0f, 2.0f, 3.0f)}),
            makeFrame(6, {at(BodyPose(), 4.0f, 5.0f, 6.0f)})});
    EXPECT_EQ(queuedFrames(), 0);
    const CameraPose pose = camera();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pose.t[k], 0.0);
        EXPECT_EQ(pose.r[k], 0.0);
        EXPECT_EQ(m.motion().lastPosition()[k], 0.0);
    }
    EXPECT_EQ(m.directUpdateCounts().framesDrained, 2u);
    EXPECT_EQ(m.directUpdateCounts().cameraUpdates, 0u);
    EXPECT_TRUE(m.take().samples.empty());
}

TEST_F(DirectUpdateTest, SuspendedTrackingNeitherMovesNorSamples) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    m.liveMode().setTrackingSuspended(true);
    update(1, at(BodyPose(), 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera().t[0], 0.0);
    EXPECT_TRUE(m.take().samples.empty());
    EXPECT_EQ(m.motion().lastPosition()[0], 1.0);  // the motion state still follows
}

TEST_F(DirectUpdateTest, DeletedCameraIsSampledWithFocalLengthZero) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    update(1, at(BodyPose(), 1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(standin::deleteNode(transform_));
    update(2, at(BodyPose(), 4.0f, 5.0f, 6.0f));

    ASSERT_EQ(m.take().samples.size(), 2u);
    EXPECT_EQ(m.take().samples[0].focalLength, 35.0);
    EXPECT_EQ(m.take().samples[1].mocapFrame, 2);
    EXPECT_EQ(m.take().samples[1].x, 4.0);
    EXPECT_EQ(m.take().samples[1].focalLength, 0.0);
    EXPECT_FALSE(standin::nodeExists(transform_));
}

TEST_F(DirectUpdateTest, FramesWithoutNumbersCountFromTheFirstTimestamp) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);  // a take of our own
    std::vector<MocapFrameOfData> frames;
    const double timestamps[] = {10.0, 10.05, 1e300, -1e300};
    for (double t : timestamps) {
        frames.push_back(makeFrame(-1, {at(BodyPose(), 1.0f, 1.0f, 1.0f)}));
        frames.back().timestamp = t;
    }
    update(frames);
    ASSERT_EQ(m.take().samples.size(), 4u);
    EXPECT_EQ(m.motion().firstTimestamp(), 10.0f);
    EXPECT_EQ(m.take().samples[0].mocapFrame, 0);
    EXPECT_EQ(m.take().samples[1].mocapFrame, 6);  // 0.05 s at 120 Hz
    // Timestamps far out saturate instead of overflowing the frame number.
    EXPECT_EQ(m.take().samples[2].mocapFrame, INT32_MAX);
    EXPECT_EQ(m.take().samples[3].mocapFrame, INT32_MIN);
}

}  // namespace
