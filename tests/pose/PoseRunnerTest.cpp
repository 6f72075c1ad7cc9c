#include "pose/PoseRunner.h"

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using namespace orra::pose;

// Rounded here, through a volatile, independently of the code under test.
double single(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

// Records what the runner hands on; suspended while told so, applying every pose unless told
// to refuse.
class RecordingSink : public PoseSink {
  public:
    bool trackingSuspended() const override { return suspended; }
    bool takePose(int32_t frameNumber, const Pose& pose) override {
        frames.push_back(frameNumber);
        poses.push_back(pose);
        return apply;
    }
    void smoothersReset(bool translation, bool rotation) override {
        resets.push_back(std::string(translation ? "T" : "") + (rotation ? "R" : ""));
    }

    bool suspended = false;
    bool apply = true;
    std::vector<int32_t> frames;
    std::vector<Pose> poses;
    std::vector<std::string> resets;
};

struct BodyAt {
    int32_t frameNumber;
    int32_t id;
    float x, y, z;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};

class PoseRunnerTest : public ::testing::Test {
  protected:
    PoseRunnerTest() : queue(100, true, &lock) {}

    void Queue(const BodyAt& at) {
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->frameNumber = at.frameNumber;
        frame->rigidBodyCount = 1;
        RigidBodyData& body = frame->rigidBodies[0];
        body.id = at.id;
        body.x = at.x;
        body.y = at.y;
        body.z = at.z;
        body.qx = at.qx;
        body.qy = at.qy;
        body.qz = at.qz;
        body.qw = at.qw;
        ASSERT_TRUE(queue.Push(*frame));
    }

    // Metres from the server (1000 mm per unit) to cm; body 1; no smoothing; scale 1.5 and an
    // offset of 0.1 cm on X.
    static PoseRunInputs Inputs(const PoseRunOptions& options) {
        PoseRunInputs in;
        in.options = options;
        in.positionFactor = 1000.0 * kMillimetresToCentimetres;
        in.settings.rigidBodyId = 1;
        in.settings.smoothTranslation = false;
        in.settings.smoothRotation = false;
        in.settings.scale[0] = 1.5f;
        in.settings.offset[0] = 0.1;
        return in;
    }

    MutexSyncObject lock;
    FrameQueue queue;
};

// The two live modes on the same frames: the direct update holds a lost position and rounds only
// the converted position; frame production passes a lost position on and rounds every stage.
TEST_F(PoseRunnerTest, TheModesDifferOnlyWhereTheirOptionsSay) {
    // 0.123456789 m as a float is 0.12345679104328156; times 1000 x float 0.1 it is
    // 12.345679288293109 cm, 12.345679283142090 as a float. Times 1.5 plus 0.1:
    //   camera mode: 18.618518924713136 (double arithmetic on the rounded position)
    //   channel mode: 18.618518829345703 (rounded after the scale and again at the end)
    const double kCameraX = 18.618518924713136;
    const double kChannelX = 18.618518829345703;
    // About X by 0.3 rad: an angle whose float rounding shows.
    const float qx = static_cast<float>(std::sin(0.15));
    const float qw = static_cast<float>(std::cos(0.15));
    struct Case {
        const char* name;
        PoseRunOptions options;
        double firstX;
        double lostX;  // the frame whose position is all zeros
    };
    const Case cases[] = {
        {"camera", PoseRunOptions::camera(), kCameraX, kCameraX},
        {"channels", PoseRunOptions::channels(), kChannelX, single(0.1)},
    };
    std::vector<double> firstAngle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoseRunner runner;
        Queue({10, 1, 0.123456789f, 0.0f, 0.0f, qx, 0.0f, 0.0f, qw});
        Queue({11, 1, 0.0f, 0.0f, 0.0f, qx, 0.0f, 0.0f, qw});
        RecordingSink sink;
        const DrainResult result = runner.drain(queue, Inputs(c.options), sink);
        EXPECT_EQ(result.status, DrainStatus::Drained);
        EXPECT_EQ(result.framesTaken, 2u);
        EXPECT_EQ(result.posesApplied, 2u);
        ASSERT_EQ(sink.poses.size(), 2u);
        EXPECT_EQ(sink.frames, (std::vector<int32_t>{10, 11}));
        EXPECT_EQ(sink.poses[0].position[0], c.firstX);
        EXPECT_EQ(sink.poses[1].position[0], c.lostX);
        firstAngle.push_back(sink.poses[0].rotation[0]);
        // The applied pose is the last one handed on, in cm and degrees, single precision.
        EXPECT_EQ(runner.appliedPose().positionCm[0], static_cast<float>(c.lostX));
        EXPECT_EQ(runner.appliedPose().rotationDegrees[0],
                  static_cast<float>(sink.poses[1].rotation[0]));
        EXPECT_NEAR(runner.appliedPose().rotationDegrees[0], 0.3 * 180.0 / M_PI, 1e-4);
    }
    // The converted angle: kept as it is by the camera mode, rounded by the channel mode.
    EXPECT_NE(firstAngle[0], firstAngle[1]);
    EXPECT_EQ(firstAngle[1], single(firstAngle[0]));
}

TEST_F(PoseRunnerTest, WhatStopsOrSkipsAFrame) {
    PoseRunInputs in = Inputs(PoseRunOptions::camera());
    {
        SCOPED_TRACE("a missing body ends the run; the frames behind it wait");
        PoseRunner runner;
        Queue({1, 1, 0.1f, 0.0f, 0.0f});
        Queue({2, 7, 0.2f, 0.0f, 0.0f});
        Queue({3, 1, 0.3f, 0.0f, 0.0f});
        RecordingSink sink;
        const DrainResult result = runner.drain(queue, in, sink);
        EXPECT_EQ(result.status, DrainStatus::BodyMissing);
        EXPECT_EQ(result.framesTaken, 2u);
        EXPECT_EQ(sink.frames, (std::vector<int32_t>{1}));
        EXPECT_EQ(queue.Count(), 1);
        RecordingSink next;
        EXPECT_EQ(runner.drain(queue, in, next).status, DrainStatus::Drained);
        EXPECT_EQ(next.frames, (std::vector<int32_t>{3}));
    }
    {
        SCOPED_TRACE("without a camera every frame is taken and dropped");
        PoseRunner runner;
        Queue({1, 1, 0.1f, 0.0f, 0.0f});
        Queue({2, 7, 0.2f, 0.0f, 0.0f});
        PoseRunInputs noCamera = in;
        noCamera.cameraChosen = false;
        RecordingSink sink;
        const DrainResult result = runner.drain(queue, noCamera, sink);
        EXPECT_EQ(result.status, DrainStatus::Drained);
        EXPECT_EQ(result.framesTaken, 2u);
        EXPECT_TRUE(sink.frames.empty());
        EXPECT_EQ(runner.lastPosition()[0], 0.0);
    }
    {
        SCOPED_TRACE("suspended: the motion state follows, nothing is handed on");
        PoseRunner runner;
        Queue({1, 1, 0.1f, 0.0f, 0.0f});
        RecordingSink sink;
        sink.suspended = true;
        const DrainResult result = runner.drain(queue, in, sink);
        EXPECT_EQ(result.posesApplied, 0u);
        EXPECT_TRUE(sink.frames.empty());
        EXPECT_EQ(runner.lastPosition()[0], single(0.1f * 1000.0 * kMillimetresToCentimetres));
        EXPECT_EQ(runner.appliedPose().positionCm[0], 0.0f);
    }
    {
        SCOPED_TRACE("a pose the sink does not apply leaves the applied pose as it was");
        PoseRunner runner;
        Queue({1, 1, 0.1f, 0.0f, 0.0f});
        RecordingSink sink;
        sink.apply = false;
        EXPECT_EQ(runner.drain(queue, in, sink).posesApplied, 0u);
        EXPECT_EQ(sink.frames.size(), 1u);
        EXPECT_EQ(runner.appliedPose().positionCm[0], 0.0f);
    }
    {
        SCOPED_TRACE("a queue whose lock is held elsewhere is left alone");
        PoseRunner runner;
        Queue({1, 1, 0.1f, 0.0f, 0.0f});
        std::promise<void> taken;
        std::promise<void> done;
        std::thread holder([&] {
            FrameQueueLock held(queue);
            taken.set_value();
            done.get_future().wait();
        });
        taken.get_future().wait();
        RecordingSink sink;
        EXPECT_EQ(runner.drain(queue, in, sink).status, DrainStatus::QueueBusy);
        done.set_value();
        holder.join();
        EXPECT_EQ(queue.Count(), 1);
        queue.Clear();
    }
}

TEST_F(PoseRunnerTest, SmootherResetsAreReportedOnceAndRestartPendsThemAgain) {
    PoseRunner runner;
    PoseRunInputs in = Inputs(PoseRunOptions::channels());
    in.settings.smoothTranslation = true;
    in.settings.smoothRotation = true;
    RecordingSink sink;
    Queue({1, 1, 0.1f, 0.0f, 0.0f});
    (void)runner.drain(queue, in, sink);
    EXPECT_TRUE(sink.resets.empty()) << "no smoothers yet: nothing smoothed, nothing reset";

    runner.createSmoothers(2.0f, 1.0f);
    Queue({2, 1, 0.1f, 0.0f, 0.0f});
    Queue({3, 1, 0.1f, 0.0f, 0.0f});
    (void)runner.drain(queue, in, sink);
    EXPECT_EQ(sink.resets, (std::vector<std::string>{"TR"}));

    runner.restart();
    EXPECT_TRUE(runner.resetPending());
    EXPECT_EQ(runner.appliedPose().positionCm[0], 0.0f);
    EXPECT_EQ(runner.lastPosition()[0], 0.0);
    Queue({4, 1, 0.1f, 0.0f, 0.0f});
    (void)runner.drain(queue, in, sink);
    EXPECT_EQ(sink.resets, (std::vector<std::string>{"TR", "TR"}));
}

}  // namespace
