#pragma once

#include <string>

namespace orra::platform {

// The current user's persisted values: QSettings with organisation "Brightfold", application
// "MayaPlugin", group "CameraDevice". On Linux that is $XDG_CONFIG_HOME/Brightfold/MayaPlugin.conf,
// so tests point it elsewhere through XDG_CONFIG_HOME. Main thread, or one thread at a time.
class SettingsStore {
  public:
    SettingsStore();
    // Reads and writes this INI file instead of the user's store (tests, tools).
    explicit SettingsStore(std::string iniFilePath);

    // false when the key is missing or its value is not text; value untouched then.
    bool readString(const std::string& key, std::string* value) const;
    // false when the store could not be written.
    bool writeString(const std::string& key, const std::string& value);
    // Removes the key; false when the store could not be written.
    bool remove(const std::string& key);

  private:
    std::string iniFilePath_;  // empty: the user's store
};

}  // namespace orra::platform
