#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SessionFixture.h"
#include "capture/CaptureSession.h"
#include "mediator/Mediator.h"
#include "mediator/MediatorCaptureSession.h"
#include "motion/Smoothing.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;

class CaptureSessionTest : public ConnectedCameraTest {
  protected:
    // Restarts the motion state as a new session would: fresh smoothers with the same tuning,
    // no turns counted, resets pending.
    void restartMotionState() {
        Mediator& m = mediator();
        for (auto& smoother : m.smoothers) {
            auto fresh = std::make_unique<CKalmanSmoothing>();
            fresh->alpha = smoother->alpha;
            fresh->beta = smoother->beta;
            fresh->scale = smoother->scale;
            smoother = std::move(fresh);
        }
        for (int k = 0; k < 3; ++k) {
            m.motion().lastPosition()[k] = 0.0;
            m.motion().lastRotation()[k] = 0.0;
            m.motion().rotationUnwrap()[k] = 0.0;
        }
        m.resetTranslationSmoothers = true;
        m.resetRotationSmoothers = true;
    }
};

// Both live modes run one pipeline: the same frames give the direct update's samples and the
// capture session's poses, apart from the capture side's single-precision steps.
TEST_F(CaptureSessionTest, PosesMatchTheDirectUpdateOnTheSameFrames) {
    Mediator& m = mediator();
    m.settings().setSmoothTranslation(true);
    m.settings().setSmoothRotation(true);
    m.settings().setScale(1.5f, 0.5f, 2.0f);
    m.settings().setOffset(0, 10.0);
    m.settings().setOffset(1, -4.0);
    m.settings().setOffset(2, 0.25);
    m.settings().setRotationEnabled(2, false);

    std::vector<MocapFrameOfData> frames;
    const float yaw[] = {170.0f, 176.0f, -178.0f, -171.0f, 179.0f, 175.0f};
    for (int i = 0; i < 6; ++i) {
        const BodyPose turned = rotatedAbout(2, yaw[i]);
        frames.push_back(makeFrame(i + 1, {at(turned, 10.0f + i, 20.0f - 2.0f * i, 5.0f)}));
    }

    restartMotionState();
    m.recordingKeys = true;
    update(frames);
    ASSERT_EQ(m.take().samples.size(), frames.size());

    restartMotionState();
    MediatorCaptureSession session(m);
    session.beginFrameRun();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        CapturePose pose;
        ASSERT_EQ(session.poseFromFrame(frames[i], &pose), CapturePoseResult::Ready);
        EXPECT_EQ(pose.translationSmoothersReset, i == 0);
        EXPECT_EQ(pose.rotationSmoothersReset, i == 0);
        const RecordedSample& sample = m.take().samples[i];
        const double direct[6] = {sample.x, sample.y, sample.z, sample.rx, sample.ry, sample.rz};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pose.position[k], direct[k], 1e-3) << k;
            EXPECT_NEAR(pose.rotation[k], direct[3 + k], 1e-3) << k;
        }
        EXPECT_EQ(pose.rotation[2], 0.0f);
    }
    // The seam was crossed twice, back to where it started.
    EXPECT_EQ(m.motion().rotationUnwrap()[2], 0.0);
}

TEST_F(CaptureSessionTest, CaptureRoundsBetweenStagesWhereTheDirectUpdateDoesNot) {
    Mediator& m = mediator();
    m.settings().setScale(0.7f, 1.0f, 1.0f);
    m.settings().setOffset(0, 0.2);
    m.recordingKeys = true;
    const MocapFrameOfData frame = makeFrame(1, {at(BodyPose(), 1.1f, 1.0f, 1.0f)});
    update({frame});
    ASSERT_EQ(m.take().samples.size(), 1u);
    // 1.1 units at 10 mm: 1.100000023841858 cm; times the float 0.7, plus 0.2. The direct update
    // keeps the product in double; the capture side rounds it to single before the offset.
    EXPECT_EQ(m.take().samples[0].x, 0.9700000035762784);

    MediatorCaptureSession session(m);
    session.beginFrameRun();
    CapturePose pose;
    ASSERT_EQ(session.poseFromFrame(frame, &pose), CapturePoseResult::Ready);
    EXPECT_EQ(pose.position[0], 0.9699999690055847f);
}

TEST_F(CaptureSessionTest, MissingBodyChangesNothingAndTheRunKeepsItsSettings) {
    Mediator& m = mediator();
    MediatorCaptureSession session(m);
    session.beginFrameRun();
    // A change made after the run began waits for the next run.
    m.settings().setOffset(0, 50.0);
    m.settings().setRigidBodyId(2);
    m.motion().lastRotation()[0] = 12.0;
    CapturePose pose;
    EXPECT_EQ(session.poseFromFrame(makeFrame(1, {at(BodyPose(), 1.0f, 0.0f, 0.0f)}), &pose),
              CapturePoseResult::Ready);
    EXPECT_FLOAT_EQ(pose.position[0], 1.0f);

    session.beginFrameRun();
    EXPECT_EQ(
        session.poseFromFrame(makeFrame(2, {at(rotatedAbout(0, 30.0), 3.0f, 0.0f, 0.0f)}), &pose),
        CapturePoseResult::RigidBodyMissing);
    EXPECT_EQ(m.motion().lastRotation()[0], 12.0);
    ASSERT_EQ(session.frameQueue(), &m.tracking().source()->GetFrameQueue());

    const float applied[6] = {1, 2, 3, 4, 5, 6};
    session.setAppliedPose(applied);
    float back[6] = {};
    session.appliedPose(back);
    EXPECT_EQ(back[5], 6.0f);
    EXPECT_EQ(m.appliedPose[3], 4.0f);
}

}  // namespace
