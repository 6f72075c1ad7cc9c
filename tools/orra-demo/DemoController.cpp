/*
 * Gives the demo's session a virtual controller whose stick drives the camera. attachDevices loads
 * the device file and installs a virtual source before enumerating, and mapStick then rewrites the
 * axis inputs of the first profile map. attach runs both, writing an empty profile into a fresh
 * temporary folder and loading it in between; the destructor removes that folder. Each step
 * reports a one-line reason and sets badFile only when the file itself is at fault.
 */
#include "DemoController.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/VirtualJoystickSource.h"
#include "mediator/Mediator.h"

namespace orra::demo {
namespace {

constexpr int32_t kPanRightLeft = 1;
constexpr int32_t kDollyInOut = 3;
constexpr const char* kStickParam = "1.0 0";  // gain 1.0, linear

}  // namespace

// Runs only if attach created the folder; the error code is ignored so that removal never throws
// from the destructor.
DemoController::~DemoController() {
    if (!profileFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(profileFolder_, ignored);
    }
}

bool DemoController::attach(Mediator& m, const std::string& path, std::string* error,
                            bool* badFile) {
    if (!attachDevices(m, path, error, badFile)) {
        return false;
    }
    // Profile loading pairs each device with a map; it reads a file, so the empty profile it
    // starts from is one in a folder of the demo's own.
    std::string pattern = (std::filesystem::temp_directory_path() / "orra-demo-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own writable
    // buffer, and pattern then holds the created folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot create a temporary folder for the controller profile";
        return false;
    }
    profileFolder_ = pattern;
    const std::string profilePath = profileFolder_ + "/DemoController.xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // loadProfile reads it.
    std::ofstream(profilePath) << "<?xml version=\"1.0\" ?>\n<Profile />\n";
    if (m.loadProfile(profilePath, true) != 0) {
        *error = "cannot load a profile for the controller";
        return false;
    }
    return mapStick(m, path, error, badFile);
}

bool DemoController::attachDevices(Mediator& m, const std::string& path, std::string* error,
                                   bool* badFile) {
    *badFile = false;
    std::vector<orra::controllers::VirtualDeviceSpec> devices;
    std::string why;
    if (!orra::controllers::loadVirtualDevices(path, &devices, &why)) {
        *badFile = true;
        *error = path + ": " + why;
        return false;
    }
    if (!m.controllers().controllerSet()) {
        *error = "the session has no controller set";
        return false;
    }
    m.controllers().controllerSet()->SetSourceFactory(
        [devices] { return std::make_unique<orra::controllers::VirtualJoystickSource>(devices); });
    // No Pro controller ids: the demo's devices are plain game controllers whatever the user's
    // settings say.
    m.controllers().controllerSet()->SetProControllerIds(orra::controllers::ProControllerIds());
    // Must follow SetSourceFactory, so that enumeration finds the virtual devices rather than real
    // ones; any non-zero code is a failure here.
    const int enumerated = m.enumerateControllers();
    if (enumerated != 0) {
        *error = path + ": no controller could be attached (code " + std::to_string(enumerated) +
                 "; a device marked absent is left out)";
        return false;
    }
    return true;
}

bool DemoController::mapStick(Mediator& m, const std::string& path, std::string* error,
                              bool* badFile) {
    *badFile = false;
    if (m.controllers().deviceMaps().empty() ||
        m.controllers().deviceMaps().front().map == nullptr) {
        *error = "cannot load a profile for the controller";
        return false;
    }
    OrraControllerMap& map = *m.controllers().deviceMaps().front().map;
    // Recorded before the axes are checked, so it is set even when mapping fails.
    deviceName_ = map.Name;
    bool mapped = false;
    // Every input named "X Axis" or "Y Axis" is rewritten, not just the first of each.
    for (OrraInputMap& input : map.InputMaps) {
        if (input.Name == "X Axis" || input.Name == "Y Axis") {
            input.ActionID = input.Name == "X Axis" ? kPanRightLeft : kDollyInOut;
            input.Param = kStickParam;
            mapped = true;
        }
    }
    if (!mapped) {
        *badFile = true;
        *error = path + ": the first device has neither an X nor a Y axis to map";
        return false;
    }
    return true;
}

}  // namespace orra::demo
