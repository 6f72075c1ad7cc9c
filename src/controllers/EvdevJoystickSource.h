#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controllers/EvdevMapping.h"
#include "controllers/JoystickSource.h"

namespace orra::controllers {

// Who a device on an event node is. A node number is reused by whatever is plugged in next, so
// a device that reopens its node checks that it finds itself there.
struct EvdevIdentity {
    std::string name;
    std::string phys;  // physical path, e.g. the USB port
    uint16_t bustype = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t version = 0;

    bool operator==(const EvdevIdentity& other) const {
        return name == other.name && phys == other.phys && bustype == other.bustype &&
               vendor == other.vendor && product == other.product && version == other.version;
    }
    bool operator!=(const EvdevIdentity& other) const { return !(*this == other); }
};

// One event node as the source reads it (libevdev; tests script their own). One thread at a time.
class EvdevNode {
  public:
    virtual ~EvdevNode() = default;
    // 0 or an errno value (EACCES when the user may not read input devices).
    virtual int open(const std::string& path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual EvdevIdentity identity() const = 0;
    virtual EvdevCapabilities capabilities() const = 0;
    // Takes every pending event into the node's state: 0, or an errno value once the device is
    // gone.
    virtual int drain() = 0;
    virtual int32_t value(unsigned type, unsigned code) const = 0;
};
using EvdevNodeFactory = std::function<std::unique_ptr<EvdevNode>()>;

// Where the evdev source looks; tests point it at a temporary tree.
struct EvdevPaths {
    std::string inputDir = "/dev/input";             // event* nodes
    std::string hidrawDir = "/dev";                  // hidraw* nodes
    std::string sysClassInput = "/sys/class/input";  // event*/device/device/hidraw/hidraw*
};

// Real game controllers through libevdev (nodes: null), or through the nodes a test makes. Nodes
// that cannot be opened or that are not game controllers are left out; those refused for lack
// of permission that sysfs shows to have joystick or gamepad buttons are listed by
// inaccessibleNodes(). The joystick id is the position among the kept devices.
std::unique_ptr<JoystickSource> makeEvdevJoystickSource(EvdevPaths paths = {},
                                                        EvdevNodeFactory nodes = nullptr);

// The hidraw node of the HID device behind an event node ("event5"), or "" when there is none.
std::string findHidrawNode(const EvdevPaths& paths, const std::string& eventName);

}  // namespace orra::controllers
