// Virtual controller descriptions: any text parses or is refused with a message, never more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controllers/VirtualJoystickSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<orra::controllers::VirtualDeviceSpec> devices;
    std::string error;
    // A description that parses is opened as devices, and each device is polled and read once.
    // This runs the parsed specs through the joystick source as well as the parser.
    if (orra::controllers::parseVirtualDevices(text, &devices, &error)) {
        orra::controllers::VirtualJoystickSource source(devices);
        std::vector<std::unique_ptr<orra::controllers::JoystickDevice>> opened;
        source.enumerate(&opened);
        for (auto& device : opened) {
            orra::controllers::JoystickState state;
            device->poll();
            device->readState(&state);
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
