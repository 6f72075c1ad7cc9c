#pragma once

// The stages that turn one tracked frame into a camera pose. Each stage is a plain function over
// the values and the motion state it changes; PoseRunner composes them, for both live modes. No
// locks: the caller owns the state for the run. Any thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "pose/PoseSettings.h"

class CSmoothing;
class CKalmanSmoothing;
struct QueuedFrame;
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

// The first body with id among the frame's bodies, or null.
const RigidBodyData* findRigidBody(const QueuedFrame& frame, int32_t id);

// A frame without a frame number (negative) sets firstTimestamp from its timestamp while that is
// still 0; a timestamp that is not a finite float is passed over, as it would otherwise freeze
// every later frame number.
void noteFirstTimestamp(const QueuedFrame& frame, float& firstTimestamp);

// The frame's number; servers that send none are counted from the first timestamp at frameRate,
// saturated to int32.
int32_t frameNumberOf(const QueuedFrame& frame, float firstTimestamp, double frameRate,
                      int32_t frameBase);

// Position in cm (unrounded) and angles in degrees, as the pipeline carries them.
struct Pose {
    double position[3] = {0.0, 0.0, 0.0};
    double rotation[3] = {0.0, 0.0, 0.0};
    // The frame's timecode words as streamed (see vorlink/SmpteTimecode.h).
    uint32_t timecode = 0;
    uint32_t timecodeSubframe = 0;
};

// The body's position times positionFactor and its Euler angles in degrees; with paddock the
// rotating order, and x, z and the second angle change sign.
Pose poseFromBody(const RigidBodyData& body, double positionFactor, bool paddock);

// Three values of exact zeros, or with a component that is not finite: how a position or a
// rotation that the server lost for a moment arrives.
bool isLost(const double values[3]);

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

}  // namespace orra::pose
