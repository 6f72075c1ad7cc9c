/*
 * Builds the list of attached controller devices from a joystick source that can be swapped out,
 * and reports the controller nodes it was not allowed to open. EnumerateControllers releases the
 * old devices and drops the old source. It then makes a fresh source through the factory, lets it
 * open the game controllers and wraps each one in a ControllerDevice that carries the Pro
 * controller ids. Only after every device is wrapped does each load its objects.
 * ReleaseControllers, which the destructor also runs, releases each device and then empties the
 * list.
 */
#include "controllers/ControllerSet.h"

#include <algorithm>
#include <cstdio>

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

void ControllerSet::SetReporter(std::function<void(const std::string&)> reporter) {
    reporter_ = std::move(reporter);
}

void ControllerSet::reportInaccessibleNodes() {
    // reported_ is never cleared, so a node refused again in a later enumeration, even after being
    // readable in between, is not reported a second time.
    for (const std::string& node : inaccessible_) {
        if (std::find(reported_.begin(), reported_.end(), node) != reported_.end()) {
            continue;
        }
        reported_.push_back(node);
        // Without this line a controller the user may not read looks like no controller at all.
        const std::string line =
            "Cannot open the game controller " + node +
            " (permission denied). Reading controllers needs read access to /dev/input/event* "
            "(the lights of the Pro controller: write access to its /dev/hidraw*): add the user "
            "to the group that owns the node or install a udev rule, as the README describes.";
        if (reporter_) {
            reporter_(line);
        } else {
            std::fprintf(stderr, "[ControllerSet] %s\n", line.c_str());
        }
    }
}

void ControllerSet::SetProControllerIds(std::optional<orra::controllers::ProControllerIds> ids) {
    proIds_ = std::move(ids);
}

int ControllerSet::EnumerateControllers() {
    // Old devices go first and source_ is reset before the factory runs, so any failure return
    // leaves the list empty; on 1 there is also no source.
    ReleaseControllers();
    source_.reset();
    if (factory_) {
        source_ = factory_();
    }
    if (!source_) {
        return 1;
    }
    std::vector<std::unique_ptr<orra::controllers::JoystickDevice>> opened;
    // Cleared before enumerating, so a failed enumeration (2) does not leave the previous run's
    // node list visible through InaccessibleNodes.
    inaccessible_.clear();
    if (!source_->enumerate(&opened)) {
        return 2;
    }
    inaccessible_ = source_->inaccessibleNodes();
    reportInaccessibleNodes();
    if (opened.empty()) {
        return 3;
    }
    // The ids are fixed once for the whole enumeration: ids that were set take priority, otherwise
    // the settings store is read anew on each call.
    const orra::controllers::ProControllerIds ids =
        proIds_
            ? *proIds_
            : orra::controllers::ProControllerIds::fromSettings(orra::platform::SettingsStore());
    for (auto& joystick : opened) {
        // A null entry from the source is skipped and gets no ControllerDevice.
        if (joystick) {
            devices_.push_back(std::make_shared<ControllerDevice>(std::move(joystick), ids));
        }
    }
    // Loading runs after every device is in devices_; on the Pro controller it also plays the
    // start-up light sequence.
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
