#pragma once

#include <cstdint>
#include <string>

#include "controllers/Guid.h"

// One axis or button of a game controller, named and typed the way profiles expect.
struct ControllerObject {
    static constexpr size_t kMaxNameLength = 259;

    std::string name;  // for example "X Axis", "Slider", "Button 3"; at most kMaxNameLength
    int button = 0;    // 1 for a button, 0 for an axis
    // Bits 0-1 axis kinds, bits 2-3 button kinds, bits 8-23 instance number.
    uint32_t objectType = 0;
    orra::controllers::Guid typeGuid;  // X axis, Y axis, ..., slider, button
};
