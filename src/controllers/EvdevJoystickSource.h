#pragma once

#include <memory>
#include <string>

#include "controllers/JoystickSource.h"

namespace orra::controllers {

// Where the evdev source looks; tests point it at a temporary tree.
struct EvdevPaths {
    std::string inputDir = "/dev/input";             // event* nodes
    std::string hidrawDir = "/dev";                  // hidraw* nodes
    std::string sysClassInput = "/sys/class/input";  // event*/device/device/hidraw/hidraw*
};

// Real game controllers through libevdev. Nodes that cannot be opened (permissions) or that are
// not game controllers are left out; the joystick id is the position among the kept devices.
std::unique_ptr<JoystickSource> makeEvdevJoystickSource(EvdevPaths paths = {});

// The hidraw node of the HID device behind an event node ("event5"), or "" when there is none.
std::string findHidrawNode(const EvdevPaths& paths, const std::string& eventName);

}  // namespace orra::controllers
