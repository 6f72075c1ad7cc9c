#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controllers/ControllerObject.h"
#include "controllers/Guid.h"
#include "controllers/JoystickObjects.h"

namespace orra::controllers {

// One opened game controller of a joystick source. Methods returning int give 0 on success or the
// source's own non-zero error code (errno values for evdev). Called from one thread at a time.
class JoystickDevice {
  public:
    virtual ~JoystickDevice() = default;

    virtual std::string instanceName() const = 0;
    // false when the id cannot be read.
    virtual bool joystickId(int* id) const = 0;
    virtual Guid instanceGuid() const = 0;
    // Vendor in the low 16 bits, product in the high 16 bits; false when unreadable.
    virtual bool vendorProduct(uint32_t* combined) const = 0;
    // Axes and buttons in the platform's order (see buildObjects).
    virtual std::vector<ControllerObject> objects() const = 0;

    virtual int poll() = 0;
    virtual int acquire() = 0;
    virtual void unacquire() = 0;
    virtual int readState(JoystickState* state) = 0;

    // Sends a HID output report to the device: 0 written, 1 the HID path cannot be found, 2 it
    // cannot be opened, 3 the write failed.
    virtual int writeOutputReport(const uint8_t* report, size_t size) = 0;
};

// The platform's joystick layer, created for each enumeration.
class JoystickSource {
  public:
    virtual ~JoystickSource() = default;

    // Opens every attached game controller, in the platform's order; a controller that cannot be
    // opened is left out. false when the enumeration itself failed.
    virtual bool enumerate(std::vector<std::unique_ptr<JoystickDevice>>* devices) = 0;
    // Game controllers the last enumeration saw but was not allowed to open, by node path.
    virtual std::vector<std::string> inaccessibleNodes() const { return {}; }
};

}  // namespace orra::controllers
