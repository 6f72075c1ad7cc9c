#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controllers/ControllerObject.h"
#include "controllers/Guid.h"

// The object layout every joystick source yields, so that profiles written on one platform load
// on another: names, type words and object-type GUIDs as the Windows joystick layer reports them.
namespace orra::controllers {

constexpr uint32_t kObjectTypeAbsAxis = 0x2;     // absolute axis
constexpr uint32_t kObjectTypePushButton = 0x4;  // push button
constexpr uint32_t kObjectTypeAxisMask = 0x3;
constexpr uint32_t kObjectTypeButtonMask = 0xC;
constexpr int kMaxButtons = 128;
constexpr int kMaxSliders = 2;
constexpr int32_t kRawAxisMax = 65535;  // raw axes read 0..kRawAxisMax

// Instance number of a type word (bits 8-23).
inline uint32_t objectInstance(uint32_t objectType) {
    return (objectType >> 8) & 0xFFFFu;
}
inline uint32_t makeObjectType(uint32_t kind, uint32_t instance) {
    return kind | ((instance & 0xFFFFu) << 8);
}

enum class AxisSlot { X = 0, Y, Z, Rx, Ry, Rz };
constexpr int kAxisSlots = 6;

extern const Guid kGuidXAxis;
extern const Guid kGuidYAxis;
extern const Guid kGuidZAxis;
extern const Guid kGuidRxAxis;
extern const Guid kGuidRyAxis;
extern const Guid kGuidRzAxis;
extern const Guid kGuidSlider;
extern const Guid kGuidButton;
extern const Guid kGuidPov;

// Objects in the platform's order: the present axes in X, Y, Z, Rx, Ry, Rz order, then sliders,
// then buttons "Button 0" upward. Axis and slider instances count together from 0. Counts above
// kMaxSliders / kMaxButtons are cut to them.
std::vector<ControllerObject> buildObjects(const std::array<bool, kAxisSlots>& axes, int sliders,
                                           int buttons);

// The joystick state profiles are polled from: the six axes (0..kRawAxisMax) and the button
// bytes (pressed when the high bit is set).
struct JoystickState {
    std::array<int32_t, kAxisSlots> axes{};  // lX, lY, lZ, lRx, lRy, lRz
    std::array<int32_t, kMaxSliders> sliders{};
    std::array<uint8_t, kMaxButtons> buttons{};
};

constexpr uint8_t kButtonPressed = 0x80;

}  // namespace orra::controllers
