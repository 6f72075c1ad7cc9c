#include "pose/PosePredictor.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace orra::pose;

constexpr double kRate = 100.0;  // Hz

// The angle in degrees between the rotations two sets of angles (R = Rz Ry Rx) describe,
// worked out here through rotation matrices, independently of the predictor's quaternions.
void matrix(const double degrees[3], double m[3][3]) {
    const double x = degrees[0] * kDegreesToRadians, y = degrees[1] * kDegreesToRadians,
                 z = degrees[2] * kDegreesToRadians;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y),
                 cz = std::cos(z), sz = std::sin(z);
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    double zy[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                zy[i][j] += rz[i][k] * ry[k][j];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) {
                m[i][j] += zy[i][k] * rx[k][j];
            }
        }
    }
}

double angleBetween(const double a[3], const double b[3]) {
    double ma[3][3], mb[3][3];
    matrix(a, ma);
    matrix(b, mb);
    double trace = 0.0;  // of ma^T mb
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            trace += ma[k][i] * mb[k][i];
        }
    }
    return std::acos(std::fmax(-1.0, std::fmin(1.0, (trace - 1.0) / 2.0))) * kRadiansToDegrees;
}

Pose poseOf(const double position[3], const double rotation[3]) {
    Pose pose;
    for (int k = 0; k < 3; ++k) {
        pose.position[k] = position[k];
        pose.rotation[k] = rotation[k];
    }
    return pose;
}

void expectSame(const Pose& a, const Pose& b) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.position[k], b.position[k]) << k;
        EXPECT_EQ(a.rotation[k], b.rotation[k]) << k;
    }
}

// A body moving at a constant velocity and turning at a constant rate about one of its Euler
// axes (a fixed axis in the world, whichever angle turns), the other two angles held off zero.
// After a few frames the pose predicted 40 ms ahead is where the body is 40 ms later.
TEST(PosePredictorTest, ConstantMotionIsPredictedWhereTheBodyWillBe) {
    struct Case {
        const char* name;
        double velocity[3];  // cm/s
        int turningAngle;
        double degreesPerSecond;
        double start[3];  // degrees
    };
    const Case cases[] = {
        {"pan", {150.0, 0.0, -40.0}, 1, 90.0, {10.0, -20.0, 30.0}},
        {"tilt", {0.0, 25.0, 0.0}, 0, -60.0, {15.0, 40.0, -5.0}},
        {"roll", {-80.0, 10.0, 200.0}, 2, 120.0, {-30.0, 20.0, 60.0}},
        // Across the seam: the angles stay near the newest pose's instead of jumping a turn.
        {"across 180", {0.0, 0.0, 0.0}, 2, 100.0, {0.0, 0.0, 176.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosePredictor predictor;
        const double base[3] = {100.0, 160.0, -50.0};
        auto at = [&](double t) {
            double p[3], a[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = base[k] + c.velocity[k] * t;
                a[k] = c.start[k];
            }
            a[c.turningAngle] += c.degreesPerSecond * t;
            return poseOf(p, a);
        };
        const int frames = 6;
        for (int i = 0; i < frames; ++i) {
            predictor.add(i / kRate, at(i / kRate), true);
        }
        ASSERT_TRUE(predictor.hasEstimate());
        const double newest = (frames - 1) / kRate;
        const Pose predicted = predictor.predict(40.0);
        const Pose truth = at(newest + 0.040);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(predicted.position[k], truth.position[k], 1e-9) << k;
            EXPECT_NEAR(predicted.rotation[k], truth.rotation[k], 1e-6) << k;
        }
        EXPECT_LT(angleBetween(predicted.rotation, truth.rotation), 1e-6);
    }
}

// With nothing to take it ahead (no delay, too few poses) the pose is the newest one, bit for
// bit; so is a pose taken ahead further than the limit, which stops at the limit.
TEST(PosePredictorTest, NoDelayOrTooFewPosesLeaveThePoseAsItIs) {
    PosePredictor predictor;
    const double p0[3] = {1.1, 2.2, 3.3}, a0[3] = {0.1, 0.2, 0.3};
    const double p1[3] = {1.6, 2.2, 3.3}, a1[3] = {0.1, 0.2, 1.3};
    predictor.add(0.0, poseOf(p0, a0), true);
    predictor.add(0.01, poseOf(p1, a1), true);
    EXPECT_FALSE(predictor.hasEstimate());  // three poses are needed
    expectSame(predictor.predict(40.0), poseOf(p1, a1));
    const double p2[3] = {2.1, 2.2, 3.3}, a2[3] = {0.1, 0.2, 2.3};
    predictor.add(0.02, poseOf(p2, a2), true);
    ASSERT_TRUE(predictor.hasEstimate());
    expectSame(predictor.predict(0.0), poseOf(p2, a2));
    expectSame(predictor.predict(-5.0), poseOf(p2, a2));
    expectSame(predictor.predict(NAN), poseOf(p2, a2));
    // 50 cm/s, at most 250 ms ahead.
    EXPECT_NEAR(predictor.predict(10000.0).position[0], 2.1 + 50.0 * 0.25, 1e-9);
}

// A body moving at 1 m/s and turning at 90 degrees/s, then: a held pose (dropout), a gap in the
// frames, a step of half a metre in one frame, a quarter turn in one frame. None of them is
// taken ahead: the pose shown is the newest pose, and stays so until three measured poses agree
// again.
TEST(PosePredictorTest, DropoutsGapsAndJumpsAreNotFlungForward) {
    struct Case {
        const char* name;
        double seconds;  // of the disturbing frame
        double step[3];  // cm
        double turn;     // degrees about the turning axis
        bool tracked;
    };
    const double newest = 9 / kRate;
    const Case cases[] = {
        {"held over a dropout", newest + 0.01, {1.0, 0.0, 0.0}, 0.9, false},
        {"gap of 150 ms", newest + 0.15, {15.0, 0.0, 0.0}, 13.5, true},
        {"frame number back", newest - 0.05, {1.0, 0.0, 0.0}, 0.9, true},
        {"jump of 50 cm", newest + 0.01, {1.0, 0.0, 50.0}, 0.9, true},
        {"quarter turn", newest + 0.01, {1.0, 0.0, 0.0}, 90.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosePredictor predictor;
        double p[3] = {0.0, 150.0, 0.0}, a[3] = {5.0, 0.0, 10.0};
        for (int i = 0; i < 10; ++i) {
            p[0] = 100.0 * i / kRate;
            a[1] = 90.0 * i / kRate;
            predictor.add(i / kRate, poseOf(p, a), true);
        }
        ASSERT_TRUE(predictor.hasEstimate());
        for (int k = 0; k < 3; ++k) {
            p[k] += c.step[k];
        }
        a[1] += c.turn;
        const Pose disturbed = poseOf(p, a);
        predictor.add(c.seconds, disturbed, c.tracked);
        EXPECT_FALSE(predictor.hasEstimate());
        expectSame(predictor.predict(40.0), disturbed);
        // Frames moving on: nothing is taken ahead until three measured poses agree (the
        // disturbing one counts when it was measured, not when it was held).
        const int needed = c.tracked ? 2 : 3;
        for (int i = 1; i <= needed; ++i) {
            p[0] += 1.0;
            predictor.add(c.seconds + i * 0.01, poseOf(p, a), true);
            if (i < needed) {
                EXPECT_FALSE(predictor.hasEstimate()) << i;
                expectSame(predictor.predict(40.0), poseOf(p, a));
            }
        }
        ASSERT_TRUE(predictor.hasEstimate());
        EXPECT_NEAR(predictor.predict(40.0).position[0], p[0] + 4.0, 1e-9);
    }
}

// A pose with a component that is not finite never reaches the estimate.
TEST(PosePredictorTest, PoseThatIsNotFiniteForgetsTheHistory) {
    PosePredictor predictor;
    for (int i = 0; i < 5; ++i) {
        const double p[3] = {static_cast<double>(i), 0.0, 0.0}, a[3] = {0.0, 0.0, 0.0};
        predictor.add(i / kRate, poseOf(p, a), true);
    }
    ASSERT_TRUE(predictor.hasEstimate());
    const double p[3] = {NAN, 0.0, 0.0}, a[3] = {0.0, 0.0, 0.0};
    predictor.add(5 / kRate, poseOf(p, a), true);
    EXPECT_FALSE(predictor.hasEstimate());
}

}  // namespace
