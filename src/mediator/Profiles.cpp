#include <cstdio>
#include <memory>
#include <string>

#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/TextLimit.h"
#include "mediator/ControllerActionIds.h"
#include "mediator/ControllerService.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Prompt.h"

namespace {

constexpr const char* kPromptCaption = "LumisOrra";
constexpr const char* kDefaultProfileName = "OrraDefault";

// Device texts are cut exactly as the profile reader cuts the texts it compares them with.
std::string cut(const std::string& text, std::size_t limit) {
    return orra::controllers::cutText(text, limit);
}

// Asks the operator whether to change the profile; only Yes counts as yes.
bool operatorAgrees(const std::string& text) {
    orra::platform::PromptRequest request;
    request.title = kPromptCaption;
    request.text = text;
    request.buttons = orra::platform::Yes | orra::platform::No;
    request.defaultButton = orra::platform::Yes;
    return orra::platform::prompt(request) == orra::platform::Yes;
}

// A fresh map for a device the profile does not know: every object of the device, no action.
OrraControllerMap newControllerMap(const ControllerDevice& device) {
    OrraControllerMap map;
    map.Name = cut(device.DeviceName(), OrraControllerMap::kMaxTextLength);
    map.TypeName = cut(device.DeviceTypeName(), OrraControllerMap::kMaxTextLength);
    map.GUID = cut(device.DeviceGuidText(), OrraControllerMap::kMaxTextLength);
    map.ID = 0;
    int position = 0;
    for (const ControllerObject& object : device.Objects()) {
        OrraInputMap input;
        input.Name = cut(object.name, OrraInputMap::kMaxTextLength);
        input.ID = position++;
        input.Type = object.button;
        input.ActionID = 0;
        input.Param = "1.0";
        input.dwType = object.objectType;
        input.GUID = orra::controllers::guidToText(object.typeGuid);
        map.InputMaps.push_back(input);
    }
    return map;
}

}  // namespace

int ControllerService::loadProfile(const std::string& path, bool silent) {
    // Held throughout, prompts included: the devices are set up and matched as they are now, and
    // the capture server's polls wait for the new association rather than use a half-made one.
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    auto loaded = std::make_unique<ControllerProfile>();
    const int readResult = loaded->ReadProfile(path);
    if (readResult != 0) {
        Mediator::log("[Mediator] Error %d loading file %s", readResult, path.c_str());
        return 1;
    }
    // Until a poll reads them, sticks are at rest: the capture-server thread may run the actions
    // between its poll and this load, and a value of 0 would read as a stick held all the way.
    const int32_t rest = mediator_.settings().actions().axisRange / 2;
    for (OrraControllerMap& map : loaded->ControllerMaps) {
        map.ID = -1;
        for (OrraInputMap& input : map.InputMaps) {
            if (input.Type == orra::actions::kAxisInput) {
                input.CurrentValue = input.PreviousValue = rest;
            }
        }
    }

    std::vector<ControllerDeviceMap> association;
    if (controllers_) {
        const int32_t axisRange = mediator_.settings().actions().axisRange;
        for (const std::shared_ptr<ControllerDevice>& device : controllers_->Devices()) {
            device->SetAxisRange(axisRange);
            // Compared as stored: a map holds at most kMaxTextLength characters of each text.
            const std::string guid =
                cut(device->DeviceGuidText(), OrraControllerMap::kMaxTextLength);
            const std::string name = cut(device->DeviceName(), OrraControllerMap::kMaxTextLength);
            const std::string typeName =
                cut(device->DeviceTypeName(), OrraControllerMap::kMaxTextLength);
            OrraControllerMap* match = nullptr;
            for (OrraControllerMap& map : loaded->ControllerMaps) {
                if (map.ID == -1 &&
                    (map.GUID == guid || map.Name == name || map.TypeName == typeName)) {
                    match = &map;
                    break;
                }
            }
            if (match != nullptr) {
                match->ID = 0;
                association.push_back({device, ControllerMapRef(match)});
                // Object names follow the device, so a renamed button shows its new name.
                for (OrraInputMap& input : match->InputMaps) {
                    if (const ControllerObject* object = device->FindObject(input.dwType)) {
                        input.Name = cut(object->name, OrraInputMap::kMaxTextLength);
                    }
                }
                continue;
            }
            if (!silent) {
                char text[512];
                std::snprintf(text, sizeof text,
                              "This profile does not contain a definition for a %s.  Update "
                              "Profile?",
                              device->DeviceTypeName().c_str());
                if (!operatorAgrees(text)) {
                    return 1;
                }
            }
            // A list keeps the new map's address while later maps are appended or removed.
            loaded->ControllerMaps.push_back(newControllerMap(*device));
            association.push_back({device, ControllerMapRef(&loaded->ControllerMaps.back())});
        }
    }

    for (auto it = loaded->ControllerMaps.begin(); it != loaded->ControllerMaps.end();) {
        if (it->ID != -1) {
            ++it;
            continue;
        }
        if (!silent &&
            !operatorAgrees("This profile has an entry for a device that is currently not "
                            "attached.  Update Profile?")) {
            return 1;
        }
        it = loaded->ControllerMaps.erase(it);
    }

    profile_ = std::move(loaded);
    deviceMaps_ = std::move(association);
    return 0;
}

int ControllerService::saveProfile(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    if (!profile_) {
        return -1;
    }
    const int result = profile_->WriteProfile(path);
    if (result != 0) {
        Mediator::log("[Mediator] Error %d saving file %s", result, path.c_str());
    }
    return result;
}

int ControllerService::createDefaultProfile() {
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    if (!profile_) {
        return -1;
    }
    char path[kProfilesFolderSize + 32];
    std::snprintf(path, sizeof path, "%s%s.xml", profilesFolder, kDefaultProfileName);
    int result = profile_->WriteProfile(path);
    if (result != 0) {
        Mediator::log("[Mediator] Error %d saving file %s", result, path);
        return result;
    }
    result = loadProfile(path, true);
    if (result != 0) {
        return result;
    }
    result = profile_->WriteProfile(path);
    if (result != 0) {
        Mediator::log("[Mediator] Error %d saving file %s", result, path);
        return result;
    }
    return 0;
}
