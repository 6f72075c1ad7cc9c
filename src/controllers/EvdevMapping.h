#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "controllers/ControllerObject.h"
#include "controllers/JoystickObjects.h"

// How an evdev device's capabilities become the objects and state a profile expects. Pure
// functions over plain capability sets, so they are tested without input devices.
namespace orra::controllers {

constexpr unsigned kEvdevAbsCount = 0x40;   // ABS_CNT
constexpr unsigned kEvdevKeyCount = 0x300;  // KEY_CNT

struct EvdevAbsAxis {
    unsigned code = 0;  // ABS_*
    int32_t minimum = 0;
    int32_t maximum = 0;
};

struct EvdevCapabilities {
    std::vector<EvdevAbsAxis> absAxes;
    std::bitset<kEvdevKeyCount> keys;  // EV_KEY codes the device reports
    bool hasRelativeAxes = false;
    bool isAccelerometer = false;  // INPUT_PROP_ACCELEROMETER
};

// Which evdev codes feed which objects, and the objects themselves.
struct EvdevLayout {
    std::array<EvdevAbsAxis, kAxisSlots> axes{};  // valid where present[slot]
    std::array<bool, kAxisSlots> present{};
    std::vector<EvdevAbsAxis> sliders;  // at most kMaxSliders
    std::vector<unsigned> buttonCodes;  // object "Button N" follows buttonCodes[N]
    std::vector<ControllerObject> objects;
};

// The current values of a device: absolute axis values by code and pressed keys.
struct EvdevSnapshot {
    std::array<int32_t, kEvdevAbsCount> abs{};
    std::bitset<kEvdevKeyCount> keys;
};

// A joystick or gamepad rather than a mouse, touchpad, tablet or motion sensor.
bool isGameController(const EvdevCapabilities& caps);

EvdevLayout mapCapabilities(const EvdevCapabilities& caps);

// value in minimum..maximum to 0..kRawAxisMax, rounded, clamped; 0 when the range is empty.
int32_t rescaleAxis(int32_t value, int32_t minimum, int32_t maximum);

JoystickState mapState(const EvdevLayout& layout, const EvdevSnapshot& snapshot);

}  // namespace orra::controllers
