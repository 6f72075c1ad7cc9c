/*
 * Converts a rotation matrix or quaternion to Euler angles for an order code packed into an int.
 * Bit 0 selects the frame and bit 1 repetition, bit 2 parity, and bits 3 to 4 the first axis. A
 * quaternion is first turned into a single-precision matrix and then goes through the matrix path.
 * The three angles are rounded to single precision, and the order is stored in w.
 */
#include "motion/EulerAngles.h"

#include "motion/SinglePrecision.h"

#include <cmath>

namespace {

// Axis numbers: 0 = X, 1 = Y, 2 = Z.
constexpr int kSafeAxis[4] = {0, 1, 2, 0};
// The index is i + parity or i + 1 - parity, at most 3, so the last entry wraps back to Y.
constexpr int kNextAxis[4] = {1, 2, 0, 1};

// Below this the middle rotation is within float noise of gimbal lock and the first angle can
// no longer be told apart from the last: 16 float epsilons, 2^-19.
constexpr double kGimbalThreshold = 1.0 / 524288.0;

}  // namespace

EulerAngles EulerFromMatrix(const RotationMatrix& m, int order) {
    const int frame = order & 1;
    const int repetition = (order >> 1) & 1;
    const int parity = (order >> 2) & 1;
    // Axis code 3 maps to X through kSafeAxis. With first axis X, parity 0 gives j = Y and k = Z;
    // parity 1 gives j = Z and k = Y.
    const int i = kSafeAxis[(order >> 3) & 3];
    const int j = kNextAxis[i + parity];
    const int k = kNextAxis[i + 1 - parity];

    const double mii = m[i][i];
    const double mij = m[i][j];
    const double mik = m[i][k];
    const double mji = m[j][i];
    const double mjj = m[j][j];
    const double mjk = m[j][k];
    const double mki = m[k][i];
    const double mkj = m[k][j];
    const double mkk = m[k][k];

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    if (repetition) {
        // In the repeated-axis case sy is the sine of the middle angle; near gimbal lock, z is
        // fixed at 0 and the whole turn about the shared axis goes to x.
        const double sy = std::sqrt(mij * mij + mik * mik);
        if (sy > kGimbalThreshold) {
            x = std::atan2(mij, mik);
            y = std::atan2(sy, mii);
            z = std::atan2(mji, -mki);
        } else {
            x = std::atan2(-mjk, mjj);
            y = std::atan2(sy, mii);
            z = 0.0;
        }
    } else {
        // In the case of three distinct axes, cy is the cosine of the middle angle and plays the
        // same role as sy above.
        const double cy = std::sqrt(mii * mii + mji * mji);
        if (cy > kGimbalThreshold) {
            x = std::atan2(mkj, mkk);
            y = std::atan2(-mki, cy);
            z = std::atan2(mji, mii);
        } else {
            x = std::atan2(-mjk, mjj);
            y = std::atan2(-mki, cy);
            z = 0.0;
        }
    }
    // Odd parity walks the axes in reverse, which flips the sign of every angle.
    if (parity) {
        x = -x;
        y = -y;
        z = -z;
    }
    // The frame bit swaps the first and last angles.
    if (frame) {
        const double t = x;
        x = z;
        z = t;
    }

    EulerAngles angles;
    angles.x = toSingle(x);
    angles.y = toSingle(y);
    angles.z = toSingle(z);
    angles.w = static_cast<float>(order);
    return angles;
}

EulerAngles EulerFromQuaternion(const Quaternion& q, int order) {
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double w = q.w;
    // Scaling by 2 / N instead of 2 makes a quaternion that is not quite unit length (float
    // rounding on the wire) give the same rotation as its normalised form.
    const double n = x * x + y * y + z * z + w * w;
    // A zero quaternion gives c = 0 and so the identity matrix, whose angles are all zero.
    const double c = n > 0.0 ? 2.0 / n : 0.0;
    const double xs = x * c;
    const double ys = y * c;
    const double zs = z * c;
    const double wx = w * xs;
    const double wy = w * ys;
    const double wz = w * zs;
    const double xx = x * xs;
    const double xy = x * ys;
    const double xz = x * zs;
    const double yy = y * ys;
    const double yz = y * zs;
    const double zz = z * zs;

    const RotationMatrix m = {
        {toSingle(1.0 - (yy + zz)), toSingle(xy - wz), toSingle(xz + wy), 0.0f},
        {toSingle(xy + wz), toSingle(1.0 - (xx + zz)), toSingle(yz - wx), 0.0f},
        {toSingle(xz - wy), toSingle(yz + wx), toSingle(1.0 - (xx + yy)), 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    return EulerFromMatrix(m, order);
}

EulerAngles EulerFromQuaternion(float qx, float qy, float qz, float qw, int order) {
    Quaternion q;
    q.x = qx;
    q.y = qy;
    q.z = qz;
    q.w = qw;
    return EulerFromQuaternion(q, order);
}
