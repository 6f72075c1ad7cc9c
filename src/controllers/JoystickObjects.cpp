/*
 * Builds the controller objects in the order and numbering profiles expect, and defines the
 * object-type GUIDs, which share data2..data4 and differ only in data1.
 */
#include "controllers/JoystickObjects.h"

#include <algorithm>
#include <string>

namespace orra::controllers {

namespace {

constexpr Guid makeTypeGuid(uint32_t data1) {
    return Guid{data1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
}

struct AxisInfo {
    const char* name;
    const Guid* guid;
};

}  // namespace

const Guid kGuidXAxis = makeTypeGuid(0xA36D02E0);
const Guid kGuidYAxis = makeTypeGuid(0xA36D02E1);
const Guid kGuidZAxis = makeTypeGuid(0xA36D02E2);
const Guid kGuidRxAxis = makeTypeGuid(0xA36D02F4);
const Guid kGuidRyAxis = makeTypeGuid(0xA36D02F5);
const Guid kGuidRzAxis = makeTypeGuid(0xA36D02E3);
const Guid kGuidSlider = makeTypeGuid(0xA36D02E4);
const Guid kGuidButton = makeTypeGuid(0xA36D02F0);
const Guid kGuidPov = makeTypeGuid(0xA36D02F2);

std::vector<ControllerObject> buildObjects(const std::array<bool, kAxisSlots>& axes, int sliders,
                                           int buttons) {
    // Indexed by slot, so kAxes[slot] names and types the axis at AxisSlot slot.
    static const AxisInfo kAxes[kAxisSlots] = {
        {"X Axis", &kGuidXAxis},      {"Y Axis", &kGuidYAxis},      {"Z Axis", &kGuidZAxis},
        {"X Rotation", &kGuidRxAxis}, {"Y Rotation", &kGuidRyAxis}, {"Z Rotation", &kGuidRzAxis}};
    std::vector<ControllerObject> objects;
    // Shared by axes and sliders, so sliders number on from the last present axis.
    uint32_t axisInstance = 0;
    for (int slot = 0; slot < kAxisSlots; ++slot) {
        if (axes[slot]) {
            // Example: X, Y and Rz present with one slider and two buttons give type words 0x2,
            // 0x102, 0x202 for the axes, 0x302 for the slider, and 0x4, 0x104 for Button 0 and
            // Button 1.
            objects.push_back({kAxes[slot].name, 0,
                               makeObjectType(kObjectTypeAbsAxis, axisInstance++),
                               *kAxes[slot].guid});
        }
    }
    // A negative count clamps to no objects.
    for (int i = 0; i < std::clamp(sliders, 0, kMaxSliders); ++i) {
        objects.push_back(
            {"Slider", 0, makeObjectType(kObjectTypeAbsAxis, axisInstance++), kGuidSlider});
    }
    // Button instances are their own index and do not continue the axis count.
    for (int i = 0; i < std::clamp(buttons, 0, kMaxButtons); ++i) {
        objects.push_back({"Button " + std::to_string(i), 1,
                           makeObjectType(kObjectTypePushButton, static_cast<uint32_t>(i)),
                           kGuidButton});
    }
    return objects;
}

}  // namespace orra::controllers
