#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/HandheldMotion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using orra::tools::HandheldMotion;
using orra::tools::HandheldPose;

// Two minutes and more, sampled every millisecond: pans and tilts stay within 120 degrees per
// second but do get fast, the operator stays on the walked loop at eye height, the quaternion is
// the pose's angles, and nothing leaps where one period of the motion hands over to the next.
TEST(HandheldMotion, WalksPansAndTiltsWithinItsLimits) {
    const HandheldMotion motion(7);
    constexpr double dt = 0.001;
    double fastestPan = 0.0;
    double fastestTilt = 0.0;
    double fastestStep = 0.0;
    double highest = 0.0;
    double lowest = 10.0;
    HandheldPose before = motion.At(0.0);
    for (double t = dt; t < 130.0; t += dt) {
        const HandheldPose pose = motion.At(t);
        fastestPan = std::max(fastestPan, std::fabs(pose.panDegrees - before.panDegrees) / dt);
        fastestTilt = std::max(fastestTilt, std::fabs(pose.tiltDegrees - before.tiltDegrees) / dt);
        fastestStep = std::max(
            fastestStep, std::hypot(pose.x - before.x, pose.y - before.y, pose.z - before.z) / dt);
        highest = std::max(highest, pose.y);
        lowest = std::min(lowest, pose.y);
        ASSERT_LE(std::fabs(pose.tiltDegrees), 31.0) << t;
        ASSERT_LE(std::hypot(pose.x / 2.05, pose.z / 1.25), 1.0) << t;
        ASSERT_NEAR(pose.qx * pose.qx + pose.qy * pose.qy + pose.qz * pose.qz + pose.qw * pose.qw,
                    1.0, 1e-12);
        before = pose;
    }
    EXPECT_LE(fastestPan, HandheldMotion::kMaxTurnDegreesPerSecond);
    EXPECT_LE(fastestTilt, HandheldMotion::kMaxTurnDegreesPerSecond);
    EXPECT_GT(fastestPan, 80.0);
    EXPECT_GT(fastestTilt, 40.0);
    EXPECT_LT(fastestStep, 1.5);                 // walking pace, metres per second
    EXPECT_NEAR(highest - lowest, 0.03, 0.002);  // the step's bob

    // The quaternion looks where pan and tilt say (roll turns about the view axis only): the
    // camera's -Z goes to (-sin pan cos tilt, sin tilt, -cos pan cos tilt).
    for (double t : {0.0, 17.3, 61.9, 99.99}) {
        SCOPED_TRACE(t);
        const HandheldPose p = motion.At(t);
        const double pan = p.panDegrees * kPi / 180.0;
        const double tilt = p.tiltDegrees * kPi / 180.0;
        // -Z rotated by q: -(third column of the rotation matrix).
        const double fx = -2.0 * (p.qx * p.qz + p.qw * p.qy);
        const double fy = -2.0 * (p.qy * p.qz - p.qw * p.qx);
        const double fz = -(1.0 - 2.0 * (p.qx * p.qx + p.qy * p.qy));
        EXPECT_NEAR(fx, -std::sin(pan) * std::cos(tilt), 1e-9);
        EXPECT_NEAR(fy, std::sin(tilt), 1e-9);
        EXPECT_NEAR(fz, -std::cos(pan) * std::cos(tilt), 1e-9);
    }
}

TEST(HandheldMotion, SameSeedSameMotion) {
    const HandheldMotion a(42);
    const HandheldMotion b(42);
    const HandheldMotion c(43);
    int differ = 0;
    for (double t = 0.0; t < 60.0; t += 0.37) {
        const HandheldPose p = a.At(t);
        const HandheldPose q = b.At(t);
        ASSERT_EQ(p.x, q.x);
        ASSERT_EQ(p.qw, q.qw);
        ASSERT_EQ(p.panDegrees, q.panDegrees);
        differ += c.At(t).panDegrees != p.panDegrees ? 1 : 0;
    }
    EXPECT_GT(differ, 100);
    // Asking out of order, or again, gives the same pose: a function of time alone.
    EXPECT_EQ(a.At(12.5).qx, a.At(12.5).qx);
    const double later = a.At(250.0).qz;
    a.At(3.0);
    EXPECT_EQ(a.At(250.0).qz, later);
}

}  // namespace
