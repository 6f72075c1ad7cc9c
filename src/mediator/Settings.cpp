#include "mediator/Mediator.h"

#include <cstdint>
#include <string>

namespace {

const char kServerAddressKey[] = "ServerAddress";
const char kPreferredProfileKey[] = "PreferredProfile";
const char kLatencyCompensationKey[] = "LatencyCompensation";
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

// "auto" or whole milliseconds ("0": off). Anything else, or nothing stored, is off; a number
// out of range is clamped by the setting.
int32_t loadCompensation(const orra::platform::SettingsStore& store) {
    std::string stored;
    if (!store.readString(kLatencyCompensationKey, &stored)) {
        return SessionSettings::kCompensationOff;
    }
    if (stored == "auto") {
        return SessionSettings::kCompensationAuto;
    }
    if (stored.empty() || stored.size() > 6 ||
        stored.find_first_not_of("0123456789") != std::string::npos) {
        return SessionSettings::kCompensationOff;
    }
    return static_cast<int32_t>(std::stol(stored));
}

std::string compensationText(int32_t value) {
    return value == SessionSettings::kCompensationAuto ? "auto" : std::to_string(value);
}

}  // namespace

void Mediator::loadSettings() {
    settings_.setServerAddress(loadText(settingsStore_, kServerAddressKey, kDefaultServerAddress));
    settings_.setProfileName(loadText(settingsStore_, kPreferredProfileKey, kDefaultProfileName));
    settings_.setLatencyCompensation(loadCompensation(settingsStore_));
    keepTakeCameras_ = loadText(settingsStore_, kKeepTakeCamerasKey, "0") == "1";
}

void Mediator::saveSettings() {
    // A failed write is not reported: the previous values stay in the store.
    (void)settingsStore_.writeString(kServerAddressKey, settings_.serverAddress());
    (void)settingsStore_.writeString(kPreferredProfileKey, settings_.profileName());
    (void)settingsStore_.writeString(kLatencyCompensationKey,
                                     compensationText(settings_.latencyCompensation()));
    (void)settingsStore_.writeString(kKeepTakeCamerasKey, keepTakeCameras_ ? "1" : "0");
}
