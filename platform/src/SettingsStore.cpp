/*
 * Reads and writes text values under one fixed group of a QSettings store: either the user's
 * native store or the INI file given to the constructor. Each call opens a fresh QSettings through
 * openStore and drops it on return, so nothing is cached between calls. Writes are synced before
 * their status is checked.
 */
#include "platform/SettingsStore.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

namespace orra::platform {
namespace {

const char kOrganisation[] = "Brightfold";
const char kApplication[] = "MayaPlugin";
const char kGroup[] = "CameraDevice";

// An empty path selects the user-scope native store by organisation and application; any other
// path is opened as an INI file.
std::unique_ptr<QSettings> openStore(const std::string& iniFilePath) {
    if (iniFilePath.empty()) {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           kOrganisation, kApplication);
    }
    return std::make_unique<QSettings>(QString::fromStdString(iniFilePath), QSettings::IniFormat);
}

}  // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(std::string iniFilePath) : iniFilePath_(std::move(iniFilePath)) {}

bool SettingsStore::readString(const std::string& key, std::string* value) const {
    if (value == nullptr) {
        return false;
    }
    auto store = openStore(iniFilePath_);
    // A store that failed to load, through an access or format error, is treated as holding no
    // key.
    if (store->status() != QSettings::NoError) {
        return false;
    }
    store->beginGroup(kGroup);
    const QVariant stored = store->value(QString::fromStdString(key));
    // An INI value with unquoted commas comes back as a list; the registry would hold some other
    // type. Neither is a string value, so both count as unreadable.
    if (!stored.isValid() || stored.userType() != QMetaType::QString) {
        return false;
    }
    *value = stored.toString().toStdString();
    return true;
}

bool SettingsStore::writeString(const std::string& key, const std::string& value) {
    auto store = openStore(iniFilePath_);
    store->beginGroup(kGroup);
    store->setValue(QString::fromStdString(key), QString::fromStdString(value));
    store->endGroup();
    // sync writes to disk now and updates status, so a failed write is reported here instead of
    // being lost when the store is destroyed.
    store->sync();
    return store->status() == QSettings::NoError;
}

bool SettingsStore::remove(const std::string& key) {
    auto store = openStore(iniFilePath_);
    store->beginGroup(kGroup);
    // Removing a key that is not there changes nothing; the call still returns true when the store
    // can be written.
    store->remove(QString::fromStdString(key));
    store->endGroup();
    store->sync();
    return store->status() == QSettings::NoError;
}

}  // namespace orra::platform
