#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "SessionFixture.h"
#include "capture/CaptureSession.h"
#include "mediator/Mediator.h"
#include "mediator/MediatorCaptureSession.h"
#include "pose/PosePipeline.h"
#include "pose/PoseRunner.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;

// The capture server's end of the pose runner, as the tests see it: every pose and smoother
// reset it is handed, in order.
class RecordingSink : public orra::pose::PoseSink {
  public:
    bool trackingSuspended() const override { return false; }
    bool takePose(int32_t frameNumber, const orra::pose::Pose& pose) override {
        frames.push_back(frameNumber);
        poses.push_back(pose);
        if (onPose) {
            onPose();
        }
        return true;
    }
    void smoothersReset(bool translation, bool rotation) override {
        resets.push_back({translation, rotation, poses.size()});
    }

    struct Reset {
        bool translation, rotation;
        std::size_t beforePose;
    };
    std::vector<int32_t> frames;
    std::vector<orra::pose::Pose> poses;
    std::vector<Reset> resets;
    std::function<void()> onPose;  // runs after each pose is taken, in the middle of the run
};

class CaptureSessionTest : public ConnectedCameraTest {
  protected:
    // Queues the frames and drains them through the capture session into sink.
    orra::pose::DrainResult drain(MediatorCaptureSession& session,
                                  const std::vector<MocapFrameOfData>& frames,
                                  RecordingSink& sink) {
        for (const MocapFrameOfData& frame : frames) {
            queue(frame);
        }
        return session.drainFrames(true, sink);
    }
};

// Both live modes run one pipeline: the same frames give the direct update's samples and the
// capture session's poses, apart from the capture side's single-precision steps.
TEST_F(CaptureSessionTest, PosesMatchTheDirectUpdateOnTheSameFrames) {
    // Each side is a session that has just connected: fresh smoothers, no turns counted. The
    // capture side is a second Mediator, on a tracking server like the first one's.
    Mediator& m = mediator();
    Mediator capture(
        orra::platform::SettingsStore(tempPath("capture.conf")),
        orra::testing::FakeTracking::factory(std::make_shared<orra::testing::FakeTracking>(
            orra::session_test::sessionFakeServer())));
    ASSERT_EQ(capture.connect("127.0.0.1", "127.0.0.1", 0), 0);
    ASSERT_EQ(capture.tracking().snapshot().unitsToMillimeters,
              m.tracking().snapshot().unitsToMillimeters);
    ASSERT_EQ(capture.tracking().snapshot().application, m.tracking().snapshot().application);
    for (Mediator* side : {&m, &capture}) {
        side->settings().setSmoothTranslation(true);
        side->settings().setSmoothRotation(true);
        side->settings().setScale(1.5f, 0.5f, 2.0f);
        side->settings().setOffset(0, 10.0);
        side->settings().setOffset(1, -4.0);
        side->settings().setOffset(2, 0.25);
        side->settings().setRotationEnabled(2, false);
    }

    std::vector<MocapFrameOfData> frames;
    const float yaw[] = {170.0f, 176.0f, -178.0f, -171.0f, 179.0f, 175.0f};
    for (int i = 0; i < 6; ++i) {
        const BodyPose turned = rotatedAbout(2, yaw[i]);
        frames.push_back(makeFrame(i + 1, {at(turned, 10.0f + i, 20.0f - 2.0f * i, 5.0f)}));
    }

    ASSERT_EQ(m.startRecording(), 0);
    update(frames);
    ASSERT_EQ(m.take().samples.size(), frames.size());

    MediatorCaptureSession session(capture);
    RecordingSink sink;
    for (const MocapFrameOfData& frame : frames) {
        ASSERT_TRUE(capture.tracking().source()->GetFrameQueue().Push(frame));
    }
    const orra::pose::DrainResult result = session.drainFrames(true, sink);
    EXPECT_EQ(result.status, orra::pose::DrainStatus::Drained);
    EXPECT_EQ(result.framesTaken, frames.size());
    ASSERT_EQ(sink.poses.size(), frames.size());
    // Both smoothers are re-seeded on the first frame, and only there.
    ASSERT_EQ(sink.resets.size(), 1u);
    EXPECT_TRUE(sink.resets[0].translation);
    EXPECT_TRUE(sink.resets[0].rotation);
    EXPECT_EQ(sink.resets[0].beforePose, 0u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const orra::pose::Pose& pose = sink.poses[i];
        EXPECT_EQ(sink.frames[i], static_cast<int32_t>(i + 1));
        const RecordedSample& sample = m.take().samples[i];
        const double direct[6] = {sample.x, sample.y, sample.z, sample.rx, sample.ry, sample.rz};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pose.position[k], direct[k], 1e-3) << k;
            EXPECT_NEAR(pose.rotation[k], direct[3 + k], 1e-3) << k;
        }
        EXPECT_EQ(pose.rotation[2], 0.0);
    }
    // The seam was crossed twice, back to where it started.
    EXPECT_EQ(m.motion().rotationUnwrap()[2], 0.0);
    EXPECT_EQ(capture.motion().rotationUnwrap()[2], 0.0);
}

TEST_F(CaptureSessionTest, CaptureRoundsBetweenStagesWhereTheDirectUpdateDoesNot) {
    Mediator& m = mediator();
    m.settings().setScale(0.7f, 1.0f, 1.0f);
    m.settings().setOffset(0, 0.2);
    ASSERT_EQ(m.startRecording(), 0);
    const MocapFrameOfData frame = makeFrame(1, {at(BodyPose(), 1.1f, 1.0f, 1.0f)});
    update({frame});
    ASSERT_EQ(m.take().samples.size(), 1u);
    // 1.1 units at 10 mm: 1.100000023841858 cm; times the float 0.7, plus 0.2. The direct update
    // keeps the product in double; the capture side rounds it to single before the offset.
    EXPECT_EQ(m.take().samples[0].x, 0.9700000035762784);

    MediatorCaptureSession session(m);
    RecordingSink sink;
    drain(session, {frame}, sink);
    ASSERT_EQ(sink.poses.size(), 1u);
    EXPECT_EQ(sink.poses[0].position[0], static_cast<double>(0.9699999690055847f));
}

TEST_F(CaptureSessionTest, MissingBodyChangesNothingAndTheRunKeepsItsSettings) {
    Mediator& m = mediator();
    MediatorCaptureSession session(m);
    const BodyPose tilted = rotatedAbout(0, 12.0);
    RecordingSink sink;
    // A change made while a run is under way waits for the next run.
    sink.onPose = [&m] {
        m.settings().setOffset(0, 50.0);
        m.settings().setRigidBodyId(2);
    };
    orra::pose::DrainResult result = drain(session,
                                           {makeFrame(1, {at(tilted, 1.0f, 0.0f, 0.0f)}),
                                            makeFrame(2, {at(tilted, 2.0f, 0.0f, 0.0f)})},
                                           sink);
    EXPECT_EQ(result.status, orra::pose::DrainStatus::Drained);
    ASSERT_EQ(sink.poses.size(), 2u);
    EXPECT_FLOAT_EQ(sink.poses[0].position[0], 1.0f);
    EXPECT_FLOAT_EQ(sink.poses[1].position[0], 2.0f);
    const double rotationBefore = m.motion().lastRotation()[0];
    EXPECT_NEAR(rotationBefore, 12.0, 1e-4);
    // The pose last stored is the one the capture server resends.
    orra::pose::AppliedPose applied = session.appliedPose();
    EXPECT_EQ(applied.positionCm[0], 2.0f);
    EXPECT_EQ(applied.rotationDegrees[0], static_cast<float>(sink.poses[1].rotation[0]));

    // The next run reads body 2, which this frame lacks: the frame behind it waits.
    sink.onPose = nullptr;
    result = drain(session,
                   {makeFrame(3, {at(rotatedAbout(0, 30.0), 3.0f, 0.0f, 0.0f)}),
                    makeFrame(4, {at(rotatedAbout(0, 30.0, 2), 4.0f, 0.0f, 0.0f)})},
                   sink);
    EXPECT_EQ(result.status, orra::pose::DrainStatus::BodyMissing);
    EXPECT_EQ(result.framesTaken, 1u);
    EXPECT_EQ(result.posesApplied, 0u);
    EXPECT_EQ(sink.poses.size(), 2u);
    EXPECT_EQ(queuedFrames(), 1);
    EXPECT_EQ(m.motion().lastRotation()[0], rotationBefore);
    applied = session.appliedPose();
    EXPECT_EQ(applied.positionCm[0], 2.0f);
    EXPECT_EQ(m.motion().appliedPose().positionCm[0], 2.0f);
}

}  // namespace
