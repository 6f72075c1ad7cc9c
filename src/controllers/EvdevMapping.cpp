/*
 * Decides from a device's capabilities whether it is a game controller, then turns those
 * capabilities into an EvdevLayout and each snapshot of current values into a JoystickState.
 * mapCapabilities runs once per device and fixes which ABS codes feed the six axis slots and the
 * sliders, and which key codes become "Button N". mapState then reads only those codes, so the
 * same layout must go with every snapshot of that device. Axis values are rescaled from each
 * axis's own minimum..maximum to 0..kRawAxisMax.
 */
#include "controllers/EvdevMapping.h"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace orra::controllers {

namespace {

// Index i here is AxisSlot i: X, Y, Z, Rx, Ry, Rz.
constexpr unsigned kAxisCodes[kAxisSlots] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};
// Tried in this order, and only the first kMaxSliders present are kept, so a device reporting all
// three loses the wheel.
constexpr unsigned kSliderCodes[] = {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL};

bool isButtonCode(unsigned code) {
    return (code >= BTN_MISC && code <= BTN_GEAR_UP) ||
           (code >= BTN_TRIGGER_HAPPY1 && code < kEvdevKeyCount);
}

bool anyKey(const std::bitset<kEvdevKeyCount>& keys, unsigned first, unsigned last) {
    // The bound on kEvdevKeyCount keeps test() in range even when last lies past the bitset.
    for (unsigned code = first; code <= last && code < kEvdevKeyCount; ++code) {
        if (keys.test(code)) {
            return true;
        }
    }
    return false;
}

const EvdevAbsAxis* findAxis(const EvdevCapabilities& caps, unsigned code) {
    for (const auto& axis : caps.absAxes) {
        if (axis.code == code) {
            return &axis;
        }
    }
    return nullptr;
}

}  // namespace

bool isGameController(const EvdevCapabilities& caps) {
    // Checked before any button test, so a motion-sensor node is never taken, whatever keys it
    // lists.
    if (caps.isAccelerometer) {
        return false;
    }
    // Joystick and gamepad buttons only exist on game controllers.
    if (anyKey(caps.keys, BTN_JOYSTICK, BTN_DEAD) || anyKey(caps.keys, BTN_GAMEPAD, BTN_THUMBR) ||
        anyKey(caps.keys, BTN_TRIGGER_HAPPY1, BTN_TRIGGER_HAPPY40)) {
        return true;
    }
    // Sticks without joystick buttons; touchpads, tablets and mice also report X and Y.
    const bool pointer = caps.keys.test(BTN_TOUCH) || caps.keys.test(BTN_TOOL_FINGER) ||
                         caps.keys.test(BTN_TOOL_PEN) || caps.keys.test(BTN_STYLUS) ||
                         caps.keys.test(BTN_LEFT) || caps.hasRelativeAxes;
    // Both X and Y must be absolute axes; a pointer-free device with only X is not taken.
    return !pointer && findAxis(caps, ABS_X) != nullptr && findAxis(caps, ABS_Y) != nullptr;
}

EvdevLayout mapCapabilities(const EvdevCapabilities& caps) {
    EvdevLayout layout;
    for (int slot = 0; slot < kAxisSlots; ++slot) {
        if (const EvdevAbsAxis* axis = findAxis(caps, kAxisCodes[slot])) {
            layout.axes[slot] = *axis;
            layout.present[slot] = true;
        }
    }
    for (unsigned code : kSliderCodes) {
        const EvdevAbsAxis* axis = findAxis(caps, code);
        if (axis != nullptr && layout.sliders.size() < static_cast<size_t>(kMaxSliders)) {
            layout.sliders.push_back(*axis);
        }
    }
    // Scanning codes upward gives buttons in ascending code order, capped at kMaxButtons:
    // BTN_SOUTH and BTN_EAST become Button 0 and Button 1 because BTN_SOUTH is the lower code.
    for (unsigned code = 0; code < kEvdevKeyCount; ++code) {
        if (caps.keys.test(code) && isButtonCode(code) &&
            layout.buttonCodes.size() < static_cast<size_t>(kMaxButtons)) {
            layout.buttonCodes.push_back(code);
        }
    }
    // Objects are built from the counts just kept, so object "Button N" and buttonCodes[N] line
    // up, and so do slider objects and sliders.
    layout.objects = buildObjects(layout.present, static_cast<int>(layout.sliders.size()),
                                  static_cast<int>(layout.buttonCodes.size()));
    return layout;
}

int32_t rescaleAxis(int32_t value, int32_t minimum, int32_t maximum) {
    if (maximum <= minimum) {
        return 0;
    }
    // Done in 64 bits because span can reach 2^32 - 1 and offset times kRawAxisMax would overflow
    // 32 bits. Adding span / 2 rounds to nearest: range 0..255 with value 128 gives (128 * 65535 +
    // 127) / 255 = 32896; values below minimum clamp to 0 and above maximum to 65535.
    const int64_t span = static_cast<int64_t>(maximum) - minimum;
    const int64_t offset = std::clamp<int64_t>(static_cast<int64_t>(value) - minimum, 0, span);
    return static_cast<int32_t>((offset * kRawAxisMax + span / 2) / span);
}

JoystickState mapState(const EvdevLayout& layout, const EvdevSnapshot& snapshot) {
    JoystickState state;
    auto valueOf = [&snapshot](const EvdevAbsAxis& axis) {
        // A code outside the abs array reads as 0 instead of indexing past it.
        const int32_t raw = axis.code < kEvdevAbsCount ? snapshot.abs[axis.code] : 0;
        return rescaleAxis(raw, axis.minimum, axis.maximum);
    };
    for (int slot = 0; slot < kAxisSlots; ++slot) {
        if (layout.present[slot]) {
            state.axes[slot] = valueOf(layout.axes[slot]);
        }
    }
    for (size_t i = 0; i < layout.sliders.size() && i < state.sliders.size(); ++i) {
        state.sliders[i] = valueOf(layout.sliders[i]);
    }
    for (size_t i = 0; i < layout.buttonCodes.size() && i < state.buttons.size(); ++i) {
        const unsigned code = layout.buttonCodes[i];
        // A pressed key gives kButtonPressed, anything else 0.
        state.buttons[i] = code < kEvdevKeyCount && snapshot.keys.test(code) ? kButtonPressed : 0;
    }
    return state;
}

}  // namespace orra::controllers
