/*
 * The stages that take one rigid body of a tracked frame to a camera pose. They number the frame,
 * convert the body to cm and degrees, and hold a lost position or rotation. They then count whole
 * turns of the angles, smooth, and finally scale, disable and offset. None of them keeps state of
 * its own: the arrays and flags passed in (last position, last rotation, unwrap, resetPending,
 * firstTimestamp) are read and updated in place. The caller must run holdAndUnwrapRotation before
 * smooth with the same unwrap array, and noteFirstTimestamp before frameNumberOf.
 */
#include "pose/PosePipeline.h"

#include <cmath>
#include <limits>

#include "motion/EulerAngles.h"
#include "motion/SinglePrecision.h"
#include "motion/Smoothing.h"
#include "vorlink/QueuedFrame.h"

namespace orra::pose {

namespace {

// A timestamp from the wire can put the product anywhere, and converting a double outside int32
// is undefined, so it saturates.
int32_t saturatingFrameNumber(double value) {
    // The comparison is false only for NaN, which becomes frame 0.
    if (!(value == value)) {
        return 0;
    }
    // int32 max is exact in a double, so anything at or above it saturates rather than being
    // converted.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    // In range, the cast truncates toward zero: 12.9 becomes 12 and -3.7 becomes -3.
    return static_cast<int32_t>(value);
}

bool allFinite(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool allZero(const double v[3]) {
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

}  // namespace

std::unique_ptr<CKalmanSmoothing> makePoseSmoother(float strength) {
    auto smoother = std::make_unique<CKalmanSmoothing>();
    // Every smoother gets the same alpha and beta; only scale follows the strength, and smooth()
    // sets scale again on each step.
    smoother->alpha = 3.0f;
    smoother->beta = 0.5f;
    smoother->scale = strength;
    return smoother;
}

bool isPaddock(std::string_view hostApplication) {
    // Case and blanks count: "paddock" is not this application.
    return hostApplication == "Paddock";
}

const RigidBodyData* findRigidBody(const QueuedFrame& frame, int32_t id) {
    // A linear scan; with duplicate ids the earliest body in the frame wins.
    for (const RigidBodyData& body : frame.rigidBodies) {
        if (body.id == id) {
            return &body;
        }
    }
    return nullptr;
}

void noteFirstTimestamp(const QueuedFrame& frame, float& firstTimestamp) {
    // The finite check is on the value after toSingle narrows it. A first timestamp of exactly 0.0
    // leaves the field at 0, so a later frame may still set it.
    if (frame.frameNumber < 0 && firstTimestamp == 0.0f &&
        std::isfinite(toSingle(frame.timestamp))) {
        firstTimestamp = toSingle(frame.timestamp);
    }
}

int32_t frameNumberOf(const QueuedFrame& frame, float firstTimestamp, double frameRate,
                      int32_t frameBase) {
    if (frame.frameNumber >= 0) {
        return frame.frameNumber;
    }
    // Example: timestamp 12.5, first 10.0, rate 100, base 0 gives 250. The first timestamp is a
    // float, so its rounding carries into every number.
    return saturatingFrameNumber((frame.timestamp - static_cast<double>(firstTimestamp)) *
                                     frameRate +
                                 static_cast<double>(frameBase));
}

Pose poseFromBody(const RigidBodyData& body, double positionFactor, bool paddock) {
    Pose pose;
    pose.position[0] = body.x * positionFactor;
    pose.position[1] = body.y * positionFactor;
    pose.position[2] = body.z * positionFactor;
    const EulerAngles euler = EulerFromQuaternion(
        body.qx, body.qy, body.qz, body.qw, paddock ? EulerOrderXYZRotating : EulerOrderXYZStatic);
    pose.rotation[0] = euler.x * kRadiansToDegrees;
    pose.rotation[1] = euler.y * kRadiansToDegrees;
    pose.rotation[2] = euler.z * kRadiansToDegrees;
    // The sign changes act on the converted values: position already in cm, the angle already in
    // degrees.
    if (paddock) {
        pose.position[0] = -pose.position[0];
        pose.position[2] = -pose.position[2];
        pose.rotation[1] = -pose.rotation[1];
    }
    return pose;
}

bool isLost(const double values[3]) {
    return allZero(values) || !allFinite(values);
}

void holdPosition(double position[3], double lastPosition[3]) {
    // Exact zeros are how the server reports a body it lost for a moment; a component that is
    // not finite is lost just as much, and would otherwise reach the camera and the take.
    const bool lost = allZero(position) || !allFinite(position);
    // Lost is decided once for the whole vector, so all three components are replaced together,
    // and a lost vector leaves lastPosition as it was.
    for (int k = 0; k < 3; ++k) {
        if (lost) {
            position[k] = lastPosition[k];
        } else {
            lastPosition[k] = position[k];
        }
    }
}

void holdAndUnwrapRotation(double rotation[3], double lastRotation[3], double unwrap[3]) {
    if (allZero(rotation) || !allFinite(rotation)) {
        // A lost rotation counts no turns: a NaN would add one on every frame.
        for (int k = 0; k < 3; ++k) {
            rotation[k] = lastRotation[k];
        }
        // Neither lastRotation nor unwrap changes, so the next usable angle is compared with the
        // last usable one.
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double p = lastRotation[k];
        const double c = rotation[k];
        const double d0 = std::fabs(p - c);
        const double dPlus = std::fabs(p + 360.0 - c);
        const double dMinus = std::fabs(p - 360.0 - c);
        double correction = 0.0;
        // Example: p 170, c -170 gives d0 340, dPlus 700, dMinus 20; dMinus is the smallest, the
        // correction is -360, and unwrap gains 360, so c + unwrap = 190 follows 170. A tie with d0
        // still corrects.
        if (!(dPlus > d0 && dMinus > d0)) {
            correction = dMinus > dPlus ? 360.0 : -360.0;
        }
        unwrap[k] -= correction;
        // lastRotation keeps the wrapped angle as measured, not angle + unwrap.
        lastRotation[k] = c;
    }
}

bool smooth(CSmoothing* const smoothers[3], double values[3], const double* unwrap, bool enabled,
            float strength, bool& resetPending) {
    if (!enabled || smoothers[0] == nullptr || smoothers[1] == nullptr || smoothers[2] == nullptr) {
        return false;
    }
    // Captured before the flag is cleared, so the caller learns the reset happened on this call.
    const bool reset = resetPending;
    if (reset) {
        for (int k = 0; k < 3; ++k) {
            smoothers[k]->Reset(values[k], 0.0, 1.0);
        }
        resetPending = false;
    }
    // With strength 0 or below, the values pass through untouched, yet a pending reset has still
    // been consumed above.
    if (strength > 0.0f) {
        for (int k = 0; k < 3; ++k) {
            // The angles are smoothed with their whole turns, so the filter never sees the jump
            // at the seam; the turns are taken off again afterwards.
            const double input = unwrap != nullptr ? values[k] + unwrap[k] : values[k];
            double smoothed = input;
            // The filter's second output is not used.
            double unused = 0.0;
            smoothers[k]->scale = strength;
            smoothers[k]->Smooth(input, 0.0, smoothed, unused);
            values[k] = unwrap != nullptr ? smoothed - unwrap[k] : smoothed;
        }
    }
    return reset;
}

void applyScale(double position[3], const PoseSettings& settings) {
    for (int k = 0; k < 3; ++k) {
        position[k] *= settings.scale[k];
    }
}

void applyEnables(double position[3], double rotation[3], const PoseSettings& settings) {
    const bool positionOn[3] = {settings.enableX, settings.enableY, settings.enableZ};
    const bool rotationOn[3] = {settings.enableYaw, settings.enablePitch, settings.enableRoll};
    for (int k = 0; k < 3; ++k) {
        // The caller adds the offset after this, so a disabled component ends at its offset rather
        // than at 0.
        position[k] = positionOn[k] ? position[k] : 0.0;
        rotation[k] = rotationOn[k] ? rotation[k] : 0.0;
    }
}

void applyOffset(double position[3], const PoseSettings& settings) {
    for (int k = 0; k < 3; ++k) {
        // Position only: rotation gets neither scale nor offset.
        position[k] += settings.offset[k];
    }
}

}  // namespace orra::pose
