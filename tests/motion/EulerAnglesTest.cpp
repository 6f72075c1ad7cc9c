#include "motion/EulerAngles.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Matrix entries and angles are stored as float32; a few roundings of a unit quantity.
constexpr double kAngleTolerance = 1e-5;

// Quaternions are composed in double so the only float rounding is the one on the wire.
struct Quat {
    double x, y, z, w;
};

Quat AxisRotation(int axis, double angle) {
    Quat q{0.0, 0.0, 0.0, std::cos(angle / 2.0)};
    const double s = std::sin(angle / 2.0);
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// Hamilton product: the rotation of a * b applies b first, then a (column vectors).
Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

EulerAngles Convert(const Quat& q, int order) {
    return EulerFromQuaternion(static_cast<float>(q.x), static_cast<float>(q.y),
                               static_cast<float>(q.z), static_cast<float>(q.w), order);
}

void ExpectAngles(const EulerAngles& e, double x, double y, double z, int order) {
    EXPECT_NEAR(e.x, x, kAngleTolerance);
    EXPECT_NEAR(e.y, y, kAngleTolerance);
    EXPECT_NEAR(e.z, z, kAngleTolerance);
    EXPECT_EQ(e.w, static_cast<float>(order));
}

TEST(EulerAngles, OrderCodesOfTheSystem) {
    EXPECT_EQ(EulerOrderCode(0, 0, 0, 0), EulerOrderXYZStatic);
    EXPECT_EQ(EulerOrderCode(2, 1, 0, 1), EulerOrderXYZRotating);
}

struct KnownCase {
    const char* name;
    Quat q;
    int order;
    double x, y, z;  // radians
};

TEST(EulerAngles, KnownRotations) {
    const Quat identity{0.0, 0.0, 0.0, 1.0};
    const KnownCase cases[] = {
        {"identity, static", identity, 0, 0.0, 0.0, 0.0},
        {"identity, rotating", identity, 21, 0.0, 0.0, 0.0},
        {"zero quaternion is the identity", {0.0, 0.0, 0.0, 0.0}, 0, 0.0, 0.0, 0.0},
        // Gimbal lock: cy is below the threshold, so x comes from the fallback and z is 0.
        {"90 about Y, static", AxisRotation(1, 90 * kDeg), 0, 0.0, 90 * kDeg, 0.0},
        {"30 about Z, static", AxisRotation(2, 30 * kDeg), 0, 0.0, 0.0, 30 * kDeg},
        {"30 about Z, rotating", AxisRotation(2, 30 * kDeg), 21, 0.0, 0.0, 30 * kDeg},
        {"30 about X, static", AxisRotation(0, 30 * kDeg), 0, 30 * kDeg, 0.0, 0.0},
        {"30 about X, rotating", AxisRotation(0, 30 * kDeg), 21, 30 * kDeg, 0.0, 0.0},
        {"Rz(30) Ry(20) Rx(10), static",
         AxisRotation(2, 30 * kDeg) * AxisRotation(1, 20 * kDeg) * AxisRotation(0, 10 * kDeg), 0,
         10 * kDeg, 20 * kDeg, 30 * kDeg},
        {"Rx(10) Ry(20) Rz(30), rotating",
         AxisRotation(0, 10 * kDeg) * AxisRotation(1, 20 * kDeg) * AxisRotation(2, 30 * kDeg), 21,
         10 * kDeg, 20 * kDeg, 30 * kDeg},
    };
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAngles(Convert(c.q, c.order), c.x, c.y, c.z, c.order);
    }
}

// The matrix is built in double and stored in float32; these inputs give other angles when that
// rounding is skipped. Expected angles worked out apart from this code (Python's struct float32
// and the same C library's atan2).
TEST(EulerAngles, MatrixIsRoundedToSinglePrecision) {
    struct Case {
        float q[4];
        int order;
        float x, y, z;
    };
    const Case cases[] = {
        {{0.42f, -0.84f, -0.89f, 0.93f}, 0, 1.24265456f, -0.326694131f, -1.76174903f},
        {{0.75f, -0.98f, 0.35f, 0.07f}, 21, 2.62592602f, 0.237205788f, 1.89796829f},
        {{-0.85f, 0.29f, 0.86f, 0.82f}, 0, -0.976172328f, 1.06202471f, 1.01390362f},
        {{0.33f, -0.30f, -0.29f, -0.87f}, 21, -0.861565053f, 0.32352981f, 0.793215573f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q[0]);
        const EulerAngles e = EulerFromQuaternion(c.q[0], c.q[1], c.q[2], c.q[3], c.order);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.z, c.z);
    }
}

TEST(EulerAngles, SingularCaseTakesTheFallbackBranch) {
    // Exactly at gimbal lock the general formula would give z = atan2(0, ~0), which is
    // sign-noise; the fallback pins it to 0 and moves the whole turn into x.
    const Quat q = AxisRotation(1, 90 * kDeg) * AxisRotation(0, 25 * kDeg);
    const EulerAngles e = Convert(q, 0);
    EXPECT_NEAR(e.y, 90 * kDeg, kAngleTolerance);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_NEAR(e.x, 25 * kDeg, kAngleTolerance);
}

TEST(EulerAngles, QuaternionLengthDoesNotMatter) {
    const Quat unit =
        AxisRotation(2, -70 * kDeg) * AxisRotation(1, 35 * kDeg) * AxisRotation(0, 120 * kDeg);
    for (double factor : {0.3, 0.999, 2.5, 40.0}) {
        SCOPED_TRACE(factor);
        const Quat scaled{unit.x * factor, unit.y * factor, unit.z * factor, unit.w * factor};
        for (int order : {0, 21}) {
            const EulerAngles a = Convert(unit, order);
            const EulerAngles b = Convert(scaled, order);
            EXPECT_NEAR(a.x, b.x, kAngleTolerance);
            EXPECT_NEAR(a.y, b.y, kAngleTolerance);
            EXPECT_NEAR(a.z, b.z, kAngleTolerance);
        }
    }
}

TEST(EulerAngles, MatrixEntryPointMatchesQuaternionPath) {
    // Rx(40 degrees) written out: the matrix acts on column vectors.
    const float c = static_cast<float>(std::cos(40 * kDeg));
    const float s = static_cast<float>(std::sin(40 * kDeg));
    const RotationMatrix m = {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}};
    ExpectAngles(EulerFromMatrix(m, 0), 40 * kDeg, 0.0, 0.0, 0);
    ExpectAngles(EulerFromMatrix(m, 21), 40 * kDeg, 0.0, 0.0, 21);
}

// Random rotations away from gimbal lock come back as the angles they were built from.
TEST(EulerAngles, RandomRotationsRoundTrip) {
    std::mt19937 rng(20240605);
    std::uniform_real_distribution<double> anyAngle(-179.0 * kDeg, 179.0 * kDeg);
    std::uniform_real_distribution<double> middleAngle(-80.0 * kDeg, 80.0 * kDeg);
    std::uniform_real_distribution<double> repeatedMiddle(10.0 * kDeg, 170.0 * kDeg);
    for (int n = 0; n < 200; ++n) {
        const double a = anyAngle(rng);
        const double c = anyAngle(rng);
        const double b = middleAngle(rng);
        SCOPED_TRACE(testing::Message()
                     << "case " << n << ": " << a / kDeg << ", " << b / kDeg << ", " << c / kDeg);
        {
            SCOPED_TRACE("code 0: Rz(c) Ry(b) Rx(a)");
            const Quat q = AxisRotation(2, c) * AxisRotation(1, b) * AxisRotation(0, a);
            ExpectAngles(Convert(q, 0), a, b, c, 0);
        }
        {
            SCOPED_TRACE("code 21: Rx(a) Ry(b) Rz(c)");
            const Quat q = AxisRotation(0, a) * AxisRotation(1, b) * AxisRotation(2, c);
            ExpectAngles(Convert(q, 21), a, b, c, 21);
        }
        {
            // Repeated first axis (X-Y-X, static): the other branch of the decomposition.
            SCOPED_TRACE("code 2: Rx(c) Ry(b) Rx(a)");
            const double bRep = repeatedMiddle(rng);
            const Quat q = AxisRotation(0, c) * AxisRotation(1, bRep) * AxisRotation(0, a);
            ExpectAngles(Convert(q, EulerOrderCode(0, 0, 1, 0)), a, bRep, c, 2);
        }
    }
}

}  // namespace
