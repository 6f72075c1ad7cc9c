#pragma once

// The stages that turn one tracked frame into a camera pose, shared by the direct camera update
// and the capture server's frame production. Each stage is a plain function over the values and
// the motion state it changes, so the two callers run the same arithmetic and each adds the
// single-precision rounding its own mode has always applied between stages. No locks: the caller
// owns the state for the run. Any thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "pose/PoseSettings.h"

class CSmoothing;
class CKalmanSmoothing;
struct MocapFrameOfData;
struct RigidBodyData;

namespace orra::pose {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Server units to millimetres, then to centimetres; the tenth has always been a float constant.
constexpr double kMillimetresToCentimetres = static_cast<double>(0.1f);

// A smoother for one pose channel as every session sets them up; strength as in
// PoseSettings (translation for X, Y, Z, rotation for the angles).
std::unique_ptr<CKalmanSmoothing> makePoseSmoother(float strength);

// This server application streams a right-handed frame with its own rotation convention. Exact
// match: a name that only adds a blank is another application.
bool isPaddock(std::string_view hostApplication);

// The body with id among the frame's bodies (the count is clamped to the array), or null.
const RigidBodyData* findRigidBody(const MocapFrameOfData& frame, int32_t id);

// A frame without a frame number (negative) sets firstTimestamp from its timestamp while that is
// still 0; a timestamp that is not a finite float is passed over, as it would otherwise freeze
// every later frame number.
void noteFirstTimestamp(const MocapFrameOfData& frame, float& firstTimestamp);

// The frame's number; servers that send none are counted from the first timestamp at frameRate,
// saturated to int32.
int32_t frameNumberOf(const MocapFrameOfData& frame, float firstTimestamp, double frameRate,
                      int32_t frameBase);

// Position in cm (unrounded) and angles in degrees, as the pipeline carries them.
struct Pose {
    double position[3] = {0.0, 0.0, 0.0};
    double rotation[3] = {0.0, 0.0, 0.0};
};

// The body's position times positionFactor and its Euler angles in degrees; with paddock the
// rotating order, and x, z and the second angle change sign.
Pose poseFromBody(const RigidBodyData& body, double positionFactor, bool paddock);

// A position of exact zeros, or with a component that is not finite, is a dropout: it becomes
// lastPosition. Any other position becomes the new lastPosition.
void holdPosition(double position[3], double lastPosition[3]);

// The same for the angles with lastRotation; a usable rotation also counts whole turns into
// unwrap, so that angle + unwrap stays continuous across the +/-180 seam.
void holdAndUnwrapRotation(double rotation[3], double lastRotation[3], double unwrap[3]);

// One smoothing step over three values (translation, or the angles with their unwrap). Skipped
// unless enabled and all three smoothers exist; otherwise a pending reset re-seeds them on the
// values (without unwrap) and clears resetPending, then, with strength above 0, each value is
// replaced by its smoothed value, the smoothers taking strength as their scale (the run's value,
// whatever another thread sets meanwhile). Returns true when the smoothers were reset.
bool smooth(CSmoothing* const smoothers[3], double values[3], const double* unwrap, bool enabled,
            float strength, bool& resetPending);

void applyScale(double position[3], const PoseSettings& settings);
// Disabled components become 0.
void applyEnables(double position[3], double rotation[3], const PoseSettings& settings);
void applyOffset(double position[3], const PoseSettings& settings);

// The motion state the capture side's pipeline reads and updates for one run: the translation
// (X, Y, Z) and rotation smoothers, the rotation hold and its whole turns, and the pending
// smoother resets. Links, owned by the session.
struct ChannelMotion {
    CSmoothing* translationSmoothers[3] = {nullptr, nullptr, nullptr};
    CSmoothing* rotationSmoothers[3] = {nullptr, nullptr, nullptr};
    double* lastRotation = nullptr;  // 3 angles, degrees
    double* unwrap = nullptr;        // 3 angles, degrees
    bool* resetTranslation = nullptr;
    bool* resetRotation = nullptr;
};

// Links the motion state: smoothers holds X, Y, Z then the three angles' smoothers first (owning
// pointers; more may follow).
template <typename Smoothers>
ChannelMotion linkChannelMotion(const Smoothers& smoothers, double lastRotation[3],
                                double unwrap[3], bool& resetTranslation, bool& resetRotation) {
    ChannelMotion motion;
    for (int k = 0; k < 3; ++k) {
        motion.translationSmoothers[k] = smoothers[k].get();
        motion.rotationSmoothers[k] = smoothers[3 + k].get();
    }
    motion.lastRotation = lastRotation;
    motion.unwrap = unwrap;
    motion.resetTranslation = &resetTranslation;
    motion.resetRotation = &resetRotation;
    return motion;
}

// One body's pose as the capture channels take it: cm and degrees, single precision.
struct ChannelPose {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    bool translationSmoothersReset = false;
    bool rotationSmoothersReset = false;
};

// The whole pipeline as the capture side runs it: every stage's result reduced to single
// precision before the next stage reads it, and no position hold (that one is the direct
// mode's own).
ChannelPose channelPoseFromBody(const RigidBodyData& body, double positionFactor, bool paddock,
                                const PoseSettings& settings, const ChannelMotion& motion);

// The capture side's run for one frame: notes the first usable timestamp, finds the selected
// rigid body and runs channelPoseFromBody on it into *pose (which may be null). False, with the
// motion state untouched, when the body is not in the frame.
bool channelPoseFromFrame(const MocapFrameOfData& frame, float& firstTimestamp,
                          double positionFactor, bool paddock, const PoseSettings& settings,
                          const ChannelMotion& motion, ChannelPose* pose);

}  // namespace orra::pose
