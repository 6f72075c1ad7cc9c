#pragma once

#include <cstdint>

// The ActionID values stored in each OrraInputMap, and its Type values. Mediator::
// buttonActionNames and Mediator::axisActionNames name the actions by these ids.
namespace orra::actions {

enum ButtonAction : int32_t {
    kNoButtonAction = 0,
    kPlay = 1,
    kPause = 2,
    kStop = 3,
    kRecord = 4,
    kRewind = 5,
    kMelCommand = 6,
    kSuspendTracking = 7,
    kScaleTranslation = 8,
    kFov = 9,
    kResetOffset = 10,
    kChangeCamera = 11,
    kToggleLive = 12,
    kToggleAxisAction = 13
};

enum AxisAction : int32_t {
    kNoAxisAction = 0,
    kPanRightLeft = 1,
    kPanUpDown = 2,
    kDollyInOut = 3,
    kFocalLength = 4,
    kOrbitOffset = 5,
    kFocalDistance = 6,
    kWheelModifier = 7
};

// OrraInputMap::Type
constexpr int32_t kAxisInput = 0;
constexpr int32_t kButtonInput = 1;

}  // namespace orra::actions
