#include "mediator/FixedText.h"
#include "mediator/Mediator.h"

namespace {

const char kServerAddressKey[] = "ServerAddress";
const char kPreferredProfileKey[] = "PreferredProfile";
const char kDefaultServerAddress[] = "127.0.0.1";
const char kDefaultProfileName[] = "Not Specified";

// Nothing of ours stores more than a field holds, so a longer value was edited by hand or written
// by another program. It is cut to the field's 127 characters (and saved back that way) rather
// than replaced by the default, which would lose more of what the operator entered.
template <std::size_t N>
void loadText(const orra::platform::SettingsStore& store, const char* key, const char* defaultText,
              char (&field)[N]) {
    std::string stored;
    if (!store.readString(key, &stored)) {
        stored = defaultText;
    }
    orra::mediator::copyText(field, stored);
}

}  // namespace

void Mediator::loadSettings() {
    loadText(settingsStore_, kServerAddressKey, kDefaultServerAddress, serverAddress);
    loadText(settingsStore_, kPreferredProfileKey, kDefaultProfileName, profileName);
}

void Mediator::saveSettings() {
    // A failed write is not reported: the previous values stay in the store.
    (void)settingsStore_.writeString(kServerAddressKey, serverAddress);
    (void)settingsStore_.writeString(kPreferredProfileKey, profileName);
}
