#include "controllers/ControllerSet.h"

#include "controllers/EvdevJoystickSource.h"
#include "platform/SettingsStore.h"

ControllerSet::ControllerSet()
    : ControllerSet([] { return orra::controllers::makeEvdevJoystickSource(); }) {}

ControllerSet::ControllerSet(JoystickSourceFactory factory) : factory_(std::move(factory)) {}

ControllerSet::~ControllerSet() {
    ReleaseControllers();
}

void ControllerSet::SetSourceFactory(JoystickSourceFactory factory) {
    factory_ = std::move(factory);
}

void ControllerSet::SetProControllerIds(std::optional<orra::controllers::ProControllerIds> ids) {
    proIds_ = std::move(ids);
}

int ControllerSet::EnumerateControllers() {
    ReleaseControllers();
    source_.reset();
    if (factory_) {
        source_ = factory_();
    }
    if (!source_) {
        return 1;
    }
    std::vector<std::unique_ptr<orra::controllers::JoystickDevice>> opened;
    if (!source_->enumerate(&opened)) {
        return 2;
    }
    if (opened.empty()) {
        return 3;
    }
    const orra::controllers::ProControllerIds ids =
        proIds_
            ? *proIds_
            : orra::controllers::ProControllerIds::fromSettings(orra::platform::SettingsStore());
    for (auto& joystick : opened) {
        if (joystick) {
            devices_.push_back(std::make_shared<ControllerDevice>(std::move(joystick), ids));
        }
    }
    for (auto& device : devices_) {
        device->LoadObjects();
    }
    return 0;
}

void ControllerSet::ReleaseControllers() {
    for (auto& device : devices_) {
        device->Release();
    }
    devices_.clear();
}
