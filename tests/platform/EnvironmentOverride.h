/*
 * Scoped environment change for tests. The constructor records the variable's current value, if
 * any, then sets or unsets it. The destructor restores that value, or unsets the variable when it
 * had none. Copying is deleted so each change is undone exactly once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace orra::platform::testing {

// Sets (or with nullopt unsets) one environment variable for the life of the object.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the pointer returned by getenv may not stay valid after
            // setenv or unsetenv.
            old_ = old;
        }
        apply(value);
    }
    ~EnvironmentOverride() { apply(old_); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace orra::platform::testing
