/*
 * Builds a controller set, enumerates it and prints what it found to stdout, with failures on
 * stderr. When a controller file is given, its virtual devices are loaded first and a source
 * factory replaces the real device source before enumeration, so the listing shows only those
 * devices. The set's reporter forwards its notes to stderr under the program's prefix.
 */
#include "ControllerList.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "DemoSession.h"
#include "controllers/ControllerSet.h"
#include "controllers/Guid.h"
#include "controllers/VirtualJoystickSource.h"

namespace orra::demo {

int listControllers(const std::string& controllerFile) {
    ControllerSet controllers;
    if (!controllerFile.empty()) {
        std::vector<orra::controllers::VirtualDeviceSpec> devices;
        std::string why;
        if (!orra::controllers::loadVirtualDevices(controllerFile, &devices, &why)) {
            std::fprintf(stderr, "orra-demo: --controller: %s: %s\n", controllerFile.c_str(),
                         why.c_str());
            return kExitBadOption;
        }
        // The device list is captured by value, so the factory can build a fresh source on every
        // enumeration.
        controllers.SetSourceFactory([devices] {
            return std::make_unique<orra::controllers::VirtualJoystickSource>(devices);
        });
    }
    controllers.SetReporter(
        [](const std::string& line) { std::fprintf(stderr, "orra-demo: %s\n", line.c_str()); });
    const int result = controllers.EnumerateControllers();
    // Only codes 1 and 2 count as failures; any other result still goes on to list whatever the
    // set holds.
    if (result == 1 || result == 2) {
        std::fprintf(stderr, "orra-demo: enumerating controllers failed (code %d)\n", result);
        return kExitFailed;
    }
    std::printf("%zu game controller(s)\n", controllers.Devices().size());
    int index = 0;
    for (const std::shared_ptr<ControllerDevice>& device : controllers.Devices()) {
        std::printf("controller %d\n", index++);
        std::printf("  name       %s\n", device->DeviceName().c_str());
        std::printf("  type name  %s\n", device->DeviceTypeName().c_str());
        std::printf("  GUID       %s\n", device->DeviceGuidText().c_str());
        std::printf("  Pro        %s\n", device->IsProController() ? "yes" : "no");
        for (const ControllerObject& object : device->Objects()) {
            std::printf("  %-12s type 0x%08X  %s\n", object.name.c_str(), object.objectType,
                        orra::controllers::guidToText(object.typeGuid).c_str());
        }
    }
    // Device nodes the set saw but could not open are listed after the controllers.
    for (const std::string& node : controllers.InaccessibleNodes()) {
        std::printf("not readable: %s\n", node.c_str());
    }
    return 0;
}

}  // namespace orra::demo
