/*
 * Moves the newest pose forward by a short delay using velocities fitted to recent poses. add
 * keeps newest_ for every call. It stores tracked, finite poses as quaternion entries and clears
 * the history on a dropout, a gap or a jump. It then trims the history by count and by age and
 * calls fit. fit takes least-squares slopes of position and of each entry's rotation vector
 * against the newest entry, and caps them. predict applies those slopes to newest_ and picks the
 * Euler triple nearest newest_; without an estimate it returns newest_ unchanged.
 */
#include "pose/PosePredictor.h"

#include <algorithm>
#include <cmath>

namespace orra::pose {

namespace {

// Quaternions as x, y, z, w.
void multiply(const double a[4], const double b[4], double out[4]) {
    // Hamilton product a times b, w last; out may not alias the inputs only after all four are
    // read, which the locals ensure.
    const double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void axisAngle(int axis, double radians, double out[4]) {
    out[0] = out[1] = out[2] = 0.0;
    // A unit quaternion carries half the angle.
    out[axis] = std::sin(radians / 2.0);
    out[3] = std::cos(radians / 2.0);
}

// R = Rz(z) Ry(y) Rx(x), angles in degrees.
void quaternionFromEuler(const double degrees[3], double out[4]) {
    double qx[4], qy[4], qz[4], zy[4];
    axisAngle(0, degrees[0] * kDegreesToRadians, qx);
    axisAngle(1, degrees[1] * kDegreesToRadians, qy);
    axisAngle(2, degrees[2] * kDegreesToRadians, qz);
    // qz times qy times qx, so the X turn acts first, then Y, then Z about the fixed axes.
    multiply(qz, qy, zy);
    multiply(zy, qx, out);
}

void eulerFromQuaternion(const double q[4], double degrees[3]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Only the five rotation-matrix entries needed for the angles are formed.
    const double r00 = 1.0 - 2.0 * (y * y + z * z);
    const double r10 = 2.0 * (x * y + w * z);
    const double r20 = 2.0 * (x * z - w * y);
    const double r21 = 2.0 * (y * z + w * x);
    const double r22 = 1.0 - 2.0 * (x * x + y * y);
    degrees[0] = std::atan2(r21, r22) * kRadiansToDegrees;
    // Rounding can push -r20 just past 1; unclamped, asin would return NaN.
    degrees[1] = std::asin(std::clamp(-r20, -1.0, 1.0)) * kRadiansToDegrees;
    degrees[2] = std::atan2(r10, r00) * kRadiansToDegrees;
}

// The rotation vector (radians) of a unit quaternion, the short way round.
void logarithm(const double q[4], double out[3]) {
    // q and -q are the same rotation; flipping to w >= 0 keeps the angle at most a half turn.
    const double sign = q[3] < 0.0 ? -1.0 : 1.0;
    const double v[3] = {q[0] * sign, q[1] * sign, q[2] * sign};
    const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Near identity the angle is about twice the vector part, so the direction needs no division
    // by s.
    if (s < 1e-12) {
        for (int k = 0; k < 3; ++k) {
            out[k] = 2.0 * v[k];
        }
        return;
    }
    // Example: 90 degrees about Z is (0, 0, 0.7071, 0.7071); s is 0.7071, the angle is 2 *
    // atan2(0.7071, 0.7071) = pi/2, and out is (0, 0, pi/2).
    const double angle = 2.0 * std::atan2(s, q[3] * sign);
    for (int k = 0; k < 3; ++k) {
        out[k] = v[k] / s * angle;
    }
}

void exponential(const double r[3], double out[4]) {
    const double angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // For a tiny angle, sin(a/2)/a is about one half and w about 1; the result is not
    // renormalised.
    if (angle < 1e-12) {
        out[0] = r[0] / 2.0;
        out[1] = r[1] / 2.0;
        out[2] = r[2] / 2.0;
        out[3] = 1.0;
        return;
    }
    const double s = std::sin(angle / 2.0) / angle;
    out[0] = r[0] * s;
    out[1] = r[1] * s;
    out[2] = r[2] * s;
    out[3] = std::cos(angle / 2.0);
}

void conjugate(const double q[4], double out[4]) {
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = q[3];
}

double length(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void capLength(double v[3], double limit) {
    const double n = length(v);
    // A zero vector or one within the limit is left as it is.
    if (n > limit && n > 0.0) {
        for (int k = 0; k < 3; ++k) {
            v[k] *= limit / n;
        }
    }
}

// The angle to the nearest of value + n * 360 from near.
double nearTurn(double value, double near) {
    // Example: value -170, near 170: (-340)/360 rounds to -1, giving 190.
    return value - 360.0 * std::round((value - near) / 360.0);
}

bool finitePose(const Pose& pose) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(pose.position[k]) || !std::isfinite(pose.rotation[k])) {
            return false;
        }
    }
    return true;
}

}  // namespace

PosePredictor::PosePredictor(const PredictionLimits& limits) : limits_(limits) {
    // Both match the 64-pose cap, so the buffers do not grow in steady running.
    history_.reserve(64);
    turns_.reserve(64 * 3);
}

void PosePredictor::reset() {
    history_.clear();
    estimate_ = false;
    for (int k = 0; k < 3; ++k) {
        velocity_[k] = 0.0;
        angularVelocity_[k] = 0.0;
    }
}

void PosePredictor::add(double seconds, const Pose& pose, bool tracked) {
    // newest_ is set before the checks, so an untracked or non-finite pose is still what predict
    // returns, unmoved, because reset clears the estimate.
    newest_ = pose;
    haveNewest_ = true;
    if (!tracked || !std::isfinite(seconds) || !finitePose(pose)) {
        reset();
        return;
    }
    Entry entry;
    entry.seconds = seconds;
    for (int k = 0; k < 3; ++k) {
        entry.position[k] = pose.position[k];
    }
    quaternionFromEuler(pose.rotation, entry.rotation);

    if (!history_.empty()) {
        const Entry& last = history_.back();
        const double dt = seconds - last.seconds;
        double step[3];
        for (int k = 0; k < 3; ++k) {
            step[k] = entry.position[k] - last.position[k];
        }
        double inverse[4], delta[4], turn[3];
        conjugate(last.rotation, inverse);
        // delta turns the last rotation into this one about the fixed axes; its logarithm is the
        // turn taken between the frames.
        multiply(entry.rotation, inverse, delta);
        logarithm(delta, turn);
        // Example with the default limits and dt 0.01: a step over 1000 * 0.01 + 1 = 11 cm, or a
        // turn over 1080 * 0.01 + 2 = 12.8 degrees, is a jump. A dt of zero or below is a gap.
        const bool gap = !(dt > 0.0) || dt > limits_.maximumGapSeconds;
        const bool jump =
            length(step) > limits_.maximumSpeedCmPerSecond * dt + limits_.jumpSlackCm ||
            length(turn) * kRadiansToDegrees >
                limits_.maximumTurnDegreesPerSecond * dt + limits_.jumpSlackDegrees;
        if (gap || jump) {
            // The entry is still pushed below, so after a reset the history starts again from this
            // pose.
            reset();
        }
    }
    // The history stays small: a fast stream over a short stretch, and a bound besides.
    const std::size_t kMostPoses = 64;
    if (history_.size() >= kMostPoses) {
        history_.erase(history_.begin());
    }
    history_.push_back(entry);
    // The newest entry always stays. The 1e-9 keeps an entry exactly historySeconds old despite
    // rounding: at 100 Hz with 0.03 s, four poses remain.
    while (history_.size() > 1 &&
           history_.front().seconds < seconds - limits_.historySeconds - 1e-9) {
        history_.erase(history_.begin());
    }
    fit();
}

void PosePredictor::fit() {
    estimate_ = false;
    const int n = static_cast<int>(history_.size());
    // n < 2 also guards a minimumPoses set below 2, since a slope needs two points.
    if (n < 2 || n < limits_.minimumPoses) {
        return;
    }
    // A least-squares slope through the history, everything relative to the newest pose: its
    // time, its position, its rotation (as rotation vectors of each pose against it).
    const Entry& newest = history_.back();
    double inverse[4];
    conjugate(newest.rotation, inverse);
    double meanT = 0.0, meanP[3] = {0.0, 0.0, 0.0}, meanR[3] = {0.0, 0.0, 0.0};
    // Reused scratch, so fit allocates nothing once the buffer has grown.
    std::vector<double>& turns = turns_;
    turns.resize(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        const Entry& e = history_[static_cast<std::size_t>(i)];
        double delta[4];
        multiply(e.rotation, inverse, delta);
        // Relative to the newest rotation, the newest entry's vector is zero and the others stay
        // small, clear of the half-turn seam of logarithm.
        logarithm(delta, &turns[static_cast<std::size_t>(i) * 3]);
        meanT += e.seconds - newest.seconds;
        for (int k = 0; k < 3; ++k) {
            meanP[k] += e.position[k] - newest.position[k];
            meanR[k] += turns[static_cast<std::size_t>(i) * 3 + k];
        }
    }
    meanT /= n;
    for (int k = 0; k < 3; ++k) {
        meanP[k] /= n;
        meanR[k] /= n;
    }
    double stt = 0.0, stp[3] = {0.0, 0.0, 0.0}, str[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const Entry& e = history_[static_cast<std::size_t>(i)];
        const double t = e.seconds - newest.seconds - meanT;
        stt += t * t;
        for (int k = 0; k < 3; ++k) {
            stp[k] += t * (e.position[k] - newest.position[k] - meanP[k]);
            str[k] += t * (turns[static_cast<std::size_t>(i) * 3 + k] - meanR[k]);
        }
    }
    // Zero when every entry has the same time: there is no slope, and estimate_ stays false.
    if (!(stt > 0.0)) {
        return;
    }
    double omega[3];
    for (int k = 0; k < 3; ++k) {
        // Example: relative times -0.02, -0.01, 0 and x of -2, -1, 0 cm give stp 0.02 and stt
        // 0.0002, so 100 cm/s.
        velocity_[k] = stp[k] / stt;
        omega[k] = str[k] / stt;
    }
    capLength(velocity_, limits_.maximumSpeedCmPerSecond);
    // omega is in rad/s as a rotation vector, so its cap is converted to radians.
    capLength(omega, limits_.maximumTurnDegreesPerSecond * kDegreesToRadians);
    for (int k = 0; k < 3; ++k) {
        angularVelocity_[k] = omega[k] * kRadiansToDegrees;
    }
    estimate_ = true;
}

Pose PosePredictor::predict(double aheadMs) const {
    // The negated comparison also returns newest_ for a NaN aheadMs.
    if (!haveNewest_ || !estimate_ || !(aheadMs > 0.0)) {
        return newest_;
    }
    // Example: aheadMs 400 is cut to 250 and becomes 0.25 s.
    const double ahead = std::min(aheadMs, limits_.maximumAheadMs) / 1000.0;
    Pose out = newest_;
    for (int k = 0; k < 3; ++k) {
        out.position[k] += velocity_[k] * ahead;
    }
    // The rotation turns on at the angular velocity (about the fixed axes) for the time ahead.
    double turn[3], step[4], rotated[4];
    for (int k = 0; k < 3; ++k) {
        turn[k] = angularVelocity_[k] * kDegreesToRadians * ahead;
    }
    exponential(turn, step);
    // The step multiplies on the left, the same side as delta in add, so it turns about the fixed
    // axes.
    multiply(step, history_.back().rotation, rotated);
    double a[3];
    eulerFromQuaternion(rotated, a);
    // The same rotation has a second set of angles; take the one nearer the newest pose, each
    // angle within a half turn of it, so that the camera does not spin the long way round.
    const double* near = newest_.rotation;
    // (x + 180, 180 - y, z + 180) describes the same rotation for this angle order.
    const double other[3] = {a[0] + 180.0, 180.0 - a[1], a[2] + 180.0};
    double first[3], second[3];
    double firstDistance = 0.0, secondDistance = 0.0;
    for (int k = 0; k < 3; ++k) {
        first[k] = nearTurn(a[k], near[k]);
        second[k] = nearTurn(other[k], near[k]);
        firstDistance += std::fabs(first[k] - near[k]);
        secondDistance += std::fabs(second[k] - near[k]);
    }
    // On equal distances the first triple wins.
    const double* chosen = secondDistance < firstDistance ? second : first;
    for (int k = 0; k < 3; ++k) {
        out.rotation[k] = chosen[k];
    }
    return out;
}

}  // namespace orra::pose
