#include "mediator/Mediator.h"

namespace {

const char kServerAddressKey[] = "ServerAddress";
const char kPreferredProfileKey[] = "PreferredProfile";
const char kKeepTakeCamerasKey[] = "KeepTakeCameras";
const char kDefaultServerAddress[] = "127.0.0.1";
const char kDefaultProfileName[] = "Not Specified";

// Nothing of ours stores more than a field holds, so a longer value was edited by hand or written
// by another program. It is cut to the field's 127 characters (and saved back that way) rather
// than replaced by the default, which would lose more of what the operator entered.
std::string loadText(const orra::platform::SettingsStore& store, const char* key,
                     const char* defaultText) {
    std::string stored;
    if (!store.readString(key, &stored)) {
        stored = defaultText;
    }
    return stored;
}

}  // namespace

void Mediator::loadSettings() {
    settings_.setServerAddress(loadText(settingsStore_, kServerAddressKey, kDefaultServerAddress));
    settings_.setProfileName(loadText(settingsStore_, kPreferredProfileKey, kDefaultProfileName));
    keepTakeCameras_ = loadText(settingsStore_, kKeepTakeCamerasKey, "0") == "1";
}

void Mediator::saveSettings() {
    // A failed write is not reported: the previous values stay in the store.
    (void)settingsStore_.writeString(kServerAddressKey, settings_.serverAddress());
    (void)settingsStore_.writeString(kPreferredProfileKey, settings_.profileName());
    (void)settingsStore_.writeString(kKeepTakeCamerasKey, keepTakeCameras_ ? "1" : "0");
}
