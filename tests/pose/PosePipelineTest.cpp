/*
 * Tests the pose pipeline's free functions one stage at a time: finding a rigid body in a frame,
 * numbering frames, converting a body to a pose, holding lost positions and rotations, smoothing,
 * and then scale, enables and offset. Each test builds its inputs by hand and compares exact
 * doubles, so the expected numbers can be traced through the arithmetic. Tables of cases run under
 * SCOPED_TRACE so a failure names its row. State such as the first timestamp, the last good
 * position and the turn counts lives with the caller and is passed by reference; where one table
 * keeps that state across rows, the row order matters.
 */
#include "pose/PosePipeline.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motion/Smoothing.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/QueuedFrame.h"

namespace {

using namespace orra::pose;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives each body its index as x, so bodies with the same id still differ from one another.
std::unique_ptr<QueuedFrame> frameWithBodies(std::vector<int32_t> ids) {
    auto frame = std::make_unique<QueuedFrame>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        RigidBodyData body{};
        body.id = ids[i];
        body.x = static_cast<float>(i);
        frame->rigidBodies.push_back(body);
    }
    return frame;
}

TEST(PosePipelineTest, FindsTheFirstBodyWithTheIdWithinTheClampedCount) {
    auto frame = frameWithBodies({4, 7, 7});
    const RigidBodyData* found = findRigidBody(*frame, 7);
    ASSERT_NE(found, nullptr);
    // With ids {4, 7, 7}, the match at index 1 is returned rather than the later duplicate.
    EXPECT_EQ(found, &frame->rigidBodies[1]);
    EXPECT_EQ(findRigidBody(*frame, 9), nullptr);

    // A count from the wire outside the array reads nothing past it.
    auto wire = std::make_unique<MocapFrameOfData>();
    wire->rigidBodies[0].id = 4;
    // A negative count is read as no bodies, so even slot 0 with id 4 is not found.
    wire->rigidBodyCount = -3;
    ASSERT_TRUE(frame->Assign(*wire));
    EXPECT_EQ(findRigidBody(*frame, 4), nullptr);
    // A count past the array is clamped to kMaxRigidBodies, so the last slot is still searched and
    // found.
    wire->rigidBodyCount = kMaxRigidBodies + 50;
    wire->rigidBodies[kMaxRigidBodies - 1].id = 99;
    ASSERT_TRUE(frame->Assign(*wire));
    EXPECT_EQ(findRigidBody(*frame, 99), &frame->rigidBodies[kMaxRigidBodies - 1]);
}

TEST(PosePipelineTest, FrameNumbersComeFromTheFrameOrFromTheFirstTimestamp) {
    auto frame = frameWithBodies({});
    struct Case {
        const char* name;
        int32_t frameNumber;
        double timestamp;
        float firstBefore;
        float firstAfter;
        int32_t expected;
    };
    const float kMax = std::numeric_limits<float>::max();
    // Worked rows at 120 Hz from base 10: origin 2.5 and timestamp 2.5 give 0 s, so 10; timestamp
    // 3.0 gives 0.5 s, so 60 + 10 = 70. Values out of int range saturate at the int32 limits.
    const Case cases[] = {
        {"numbered frame keeps its number and no origin", 42, 7.0, 0.0f, 0.0f, 42},
        {"first unnumbered frame is the origin", -1, 2.5, 0.0f, 2.5f, 10},
        {"later unnumbered frame counts from the origin", -1, 3.0, 2.5f, 2.5f, 70},
        {"NaN timestamp is no origin", -1, kNaN, 0.0f, 0.0f, 0},
        {"timestamp beyond float is no origin", -1, 1e300, 0.0f, 0.0f, 2147483647},
        {"far past saturates", -1, -1e300, kMax, kMax, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->frameNumber = c.frameNumber;
        frame->timestamp = c.timestamp;
        float first = c.firstBefore;
        // Going by the rows, only an unnumbered frame whose timestamp is finite and fits a float
        // sets the origin, and only while it is still zero.
        noteFirstTimestamp(*frame, first);
        EXPECT_EQ(first, c.firstAfter);
        // 120 Hz from base 10.
        EXPECT_EQ(frameNumberOf(*frame, first, 120.0, 10), c.expected);
    }
}

TEST(PosePipelineTest, PoseFromBodyConvertsUnitsAndAppliesTheServersSigns) {
    RigidBodyData body{};
    body.x = 1.5f;
    body.y = -2.0f;
    body.z = 0.25f;
    // 30 degrees about Y.
    body.qy = static_cast<float>(std::sin(15.0 * kDegreesToRadians));
    body.qw = static_cast<float>(std::cos(15.0 * kDegreesToRadians));
    // 1000 mm per unit: the tenth is the float 0.1, so the factor is 100.00000149011612.
    const double factor = 1000.0 * kMillimetresToCentimetres;
    EXPECT_EQ(factor, 100.00000149011612);

    struct Case {
        const char* application;
        double sign;
    };
    // Only the exact name "Paddock" flips the signs; a trailing space or an empty name keeps them
    // as they are.
    const Case cases[] = {{"Halcyra", 1.0}, {"Paddock", -1.0}, {"Paddock ", 1.0}, {"", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const Pose pose = poseFromBody(body, factor, isPaddock(c.application));
        // 1.5f times the factor gives 150.00000223517418; the Paddock sign negates X and Z and the
        // Y rotation, but leaves Y alone.
        EXPECT_EQ(pose.position[0], c.sign * 150.00000223517418);
        EXPECT_EQ(pose.position[1], -200.00000298023224);
        EXPECT_EQ(pose.position[2], c.sign * 25.000000372529030);
        EXPECT_NEAR(pose.rotation[0], 0.0, 1e-4);
        EXPECT_NEAR(pose.rotation[1], c.sign * 30.0, 1e-4);
        EXPECT_NEAR(pose.rotation[2], 0.0, 1e-4);
    }
}

TEST(PosePipelineTest, LostPositionsAreHeldAndGoodOnesRemembered) {
    struct Case {
        const char* name;
        double in[3];
        double out[3];
    };
    const Case cases[] = {
        {"good", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
        {"all zero", {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}},
        {"one zero is good", {0.0, 5.0, 0.0}, {0.0, 5.0, 0.0}},
        {"NaN", {4.0, kNaN, 4.0}, {0.0, 5.0, 0.0}},
        {"infinite", {-kInf, 1.0, 1.0}, {0.0, 5.0, 0.0}},
    };
    // Shared across rows: the all-zero row gets back {1, 2, 3} from the good row, and the NaN and
    // infinite rows get {0, 5, 0} from the row before them.
    double last[3] = {9.0, 9.0, 9.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double p[3] = {c.in[0], c.in[1], c.in[2]};
        holdPosition(p, last);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p[k], c.out[k]);
            EXPECT_EQ(last[k], c.out[k]);
        }
    }
}

TEST(PosePipelineTest, RotationHoldCountsTurnsAcrossTheSeam) {
    struct Case {
        const char* name;
        double last;
        double in;
        double unwrapChange;
        double held;  // the angle the step passes on
    };
    // The turn count changes by 360 when last minus new is 180 or more, and by -360 when it is
    // -180 or less, so both exact-180 cases count a turn. The angle passed on is always the raw
    // new one.
    const Case cases[] = {
        {"small step", 10.0, 12.0, 0.0, 12.0},
        {"179 to -179", 179.0, -179.0, 360.0, -179.0},
        {"-179 to 179", -179.0, 179.0, -360.0, 179.0},
        {"exactly 180 with last - new = -180", 0.0, 180.0, -360.0, 180.0},
        {"exactly 180 with last - new = +180", 180.0, 0.0, 360.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other two axes stay put, so the rotation is never all zero.
        double last[3] = {c.last, 5.0, 5.0};
        double unwrap[3] = {720.0, 0.0, 0.0};
        double a[3] = {c.in, 5.0, 5.0};
        holdAndUnwrapRotation(a, last, unwrap);
        EXPECT_EQ(a[0], c.held);
        EXPECT_EQ(last[0], c.in);
        EXPECT_EQ(unwrap[0], 720.0 + c.unwrapChange);
        EXPECT_EQ(unwrap[1], 0.0);
    }

    // A rotation counts as lost when all three angles are zero or any angle is not finite; then
    // the whole triple is held, including the finite -170 on Y, and the turns and last angles stay
    // as they were.
    for (const double lost : {0.0, kNaN, kInf}) {
        SCOPED_TRACE(lost);
        double last[3] = {170.0, -20.0, 3.0};
        double unwrap[3] = {360.0, -360.0, 0.0};
        double a[3] = {lost, lost == 0.0 ? 0.0 : -170.0, 0.0};
        holdAndUnwrapRotation(a, last, unwrap);
        EXPECT_EQ(a[0], 170.0);
        EXPECT_EQ(a[1], -20.0);
        EXPECT_EQ(a[2], 3.0);
        EXPECT_EQ(unwrap[0], 360.0);
        EXPECT_EQ(unwrap[1], -360.0);
        EXPECT_EQ(last[0], 170.0);
    }
}

// Records what it is given; smoothing adds 0.5 so its use shows.
class RecordingSmoother : public CSmoothing {
  public:
    // Adds 0.5 to the first value and records the input, so the tests can see both what the filter
    // got and that its output was used.
    int Smooth(double a, double b, double& outA, double& outB) override {
        smoothed.push_back(a);
        outA = a + 0.5;
        outB = b;
        return 0;
    }
    int Reset(double a, double, double q) override {
        resets.push_back(a);
        lastQ = q;
        return 0;
    }
    std::vector<double> smoothed;
    std::vector<double> resets;
    double lastQ = 0.0;
};

TEST(PosePipelineTest, SmoothingResetsWhenPendingAndFiltersWithTheTurnsAdded) {
    struct Case {
        const char* name;
        bool enabled;
        bool allSmoothers;
        float strength;
        bool resetPending;
        bool withUnwrap;
        bool expectReset;
        double expected0;
    };
    // Reset needs smoothing enabled, all three smoothers present and a pending reset; a strength
    // of 0 still resets but skips the filter.
    const Case cases[] = {
        {"reset then filter", true, true, 2.0f, true, false, true, 10.5},
        {"filter only", true, true, 2.0f, false, false, false, 10.5},
        {"strength 0 still resets, no filter", true, true, 0.0f, true, false, true, 10.0},
        {"switched off", false, true, 2.0f, true, false, false, 10.0},
        {"a smoother missing", true, false, 2.0f, true, false, false, 10.0},
        // 10 + 360 smoothed to 370.5, minus the turn.
        {"angles with their turns", true, true, 1.0f, true, true, true, 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSmoother s0, s1, s2;
        CSmoothing* const all[3] = {&s0, &s1, c.allSmoothers ? &s2 : nullptr};
        double values[3] = {10.0, 20.0, 30.0};
        const double unwrap[3] = {360.0, 0.0, -720.0};
        bool pending = c.resetPending;
        const bool reset =
            smooth(all, values, c.withUnwrap ? unwrap : nullptr, c.enabled, c.strength, pending);
        EXPECT_EQ(reset, c.expectReset);
        EXPECT_EQ(pending, c.resetPending && !c.expectReset);
        EXPECT_EQ(values[0], c.expected0);
        if (c.expectReset) {
            // Re-seeded on the plain value, never with the turns.
            ASSERT_EQ(s2.resets.size(), 1u);
            EXPECT_EQ(s2.resets[0], 30.0);
            // Every row that resets passes 1.0 as the third argument, whatever the strength.
            EXPECT_EQ(s2.lastQ, 1.0);
        }
        if (c.withUnwrap) {
            ASSERT_EQ(s2.smoothed.size(), 1u);
            // The smoother gets the value with its turns added, -690, and returns -689.5; taking
            // the turns off again gives 30.5.
            EXPECT_EQ(s2.smoothed[0], 30.0 - 720.0);
            EXPECT_EQ(values[2], 30.5);
        }
    }
}

TEST(PosePipelineTest, ScaleEnablesAndOffsetApplyInThatOrder) {
    PoseSettings settings;
    settings.scale[0] = 2.0f;
    settings.scale[1] = 0.1f;
    settings.scale[2] = -1.0f;
    settings.offset[0] = 5.0;
    settings.offset[1] = 6.0;
    settings.offset[2] = 7.0;
    settings.enableY = false;
    settings.enablePitch = false;
    double p[3] = {1.0, 3.0, 4.0};
    double a[3] = {10.0, 20.0, 30.0};
    applyScale(p, settings);
    // The scale is a float, so 0.1f widens to 0.100000001490116; the expected value needs the same
    // cast to compare exactly.
    EXPECT_EQ(p[1], 3.0 * static_cast<double>(0.1f));
    applyEnables(p, a, settings);
    applyOffset(p, settings);
    // A disabled axis sits at the offset.
    EXPECT_EQ(p[0], 7.0);
    EXPECT_EQ(p[1], 6.0);
    EXPECT_EQ(p[2], 3.0);
    EXPECT_EQ(a[0], 10.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 30.0);
}

}  // namespace
