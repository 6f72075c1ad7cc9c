#pragma once

// The settings a session reads while it runs: the pose settings the pose runner copies for each
// run, the settings of the controller actions, and the diagnostics switches.
//
// Threads: the pose and action settings are read by the pose runner on the host's main thread or
// the capture-server thread and written by the panel, controller actions and scripts on either:
// every read is one snapshot and every write one edit under mutex_, never held while calling out.
// The diagnostics switches are atomics. Any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "pose/PoseSettings.h"

namespace orra::pose {
class PoseRunner;
}

// Frame in which controller translation moves the offset.
enum OffsetTranslationMode : int32_t {
    kOffsetGlobal = 0,       // "Global"
    kOffsetLocal = 1,        // "Local": turned by the current tracked rotation
    kOffsetLocalOnStart = 2  // "Local On Start": turned by the rotation when the move started
};

// What controller actions read besides the pose settings, copied whole for each action.
struct ActionSettings {
    int32_t offsetTranslationMode = kOffsetLocal;  // an OffsetTranslationMode
    bool scaleUpdatesOffset = true;  // a scale change moves the offset so the camera stays put
    int32_t deadZone = 100;          // axis units either side of the stick's centre
    int32_t axisRange = 1000;        // axis values run from 0 to this
};

class SessionSettings {
  public:
    static constexpr std::size_t kPersistedTextLimit = 127;  // characters

    // motion: whose last position a scale change keeps the camera on.
    explicit SessionSettings(const orra::pose::PoseRunner& motion) : motion_(motion) {}
    SessionSettings(const SessionSettings&) = delete;
    SessionSettings& operator=(const SessionSettings&) = delete;

    [[nodiscard]] PoseSettings pose() const;
    // Runs edit on the pose settings under the lock: for changes that read what they change.
    template <typename Edit>
    void editPose(Edit edit) {
        std::lock_guard<std::mutex> lock(mutex_);
        edit(pose_);
    }
    void setRigidBodyId(int32_t id);
    // axis 0-2: X, Y, Z for the position; yaw, pitch, roll (the three angles) for the rotation.
    // Another axis changes nothing.
    void setPositionEnabled(int axis, bool enabled);
    void setRotationEnabled(int axis, bool enabled);
    // cm.
    void setOffset(int axis, double value);
    void setOffset(double x, double y, double z);
    void addToOffset(const double delta[3]);
    [[nodiscard]] std::array<double, 3> offset() const;
    void setSmoothTranslation(bool on);
    void setSmoothRotation(bool on);
    // Smoothing strengths; the smoothers take the new value at their next use.
    void setTranslationSmoothing(float value);
    void setRotationSmoothing(float value);
    void setSampleRate(double hz);
    // The scale; with scaleUpdatesOffset the offset moves so that the camera stays where it is.
    void setScale(float x, float y, float z);
    [[nodiscard]] std::array<float, 3> scale() const;

    [[nodiscard]] ActionSettings actions() const;
    void setOffsetTranslationMode(int32_t mode);
    void setScaleUpdatesOffset(bool on);
    void setDeadZone(int32_t axisUnits);
    void setAxisRange(int32_t range);

    // How far ahead the live camera is shown, to take out the delay from the cameras' exposure
    // to the screen: kCompensationOff, kCompensationAuto (the measured total plus
    // kDisplayAllowanceMs) or milliseconds (1 to kMaxCompensationMs). A take always keeps the
    // measured poses. Values outside the range are clamped into it.
    static constexpr int32_t kCompensationOff = 0;
    static constexpr int32_t kCompensationAuto = -1;
    static constexpr int32_t kMaxCompensationMs = 250;
    // From the camera set to the picture on the screen: a frame of a 60 Hz display.
    static constexpr double kDisplayAllowanceMs = 16.7;
    [[nodiscard]] int32_t latencyCompensation() const { return latencyCompensation_; }
    void setLatencyCompensation(int32_t value);

    // Diagnostics: optional lines in the host's output, and timing lines with them.
    [[nodiscard]] bool verbose() const { return verbose_; }
    [[nodiscard]] bool timing() const { return timing_; }
    void setVerbose(bool on) { verbose_ = on; }
    void setTiming(bool on) { timing_ = on; }

    // Persisted: the tracking server's address and the profile preferred at start-up. Main
    // thread.
    [[nodiscard]] const std::string& serverAddress() const { return serverAddress_; }
    // Longer texts are cut to kPersistedTextLimit characters, as the store keeps them.
    void setServerAddress(const std::string& address) {
        serverAddress_ = address.substr(0, kPersistedTextLimit);
    }
    [[nodiscard]] const std::string& profileName() const { return profileName_; }
    void setProfileName(const std::string& name) {
        profileName_ = name.substr(0, kPersistedTextLimit);
    }

    // The Euler order the settings tab shows: connecting sets it from the server; no conversion
    // reads it. Main thread.
    [[nodiscard]] int32_t eulerOrder() const { return eulerOrder_; }
    void setEulerOrder(int32_t order) { eulerOrder_ = order; }

  private:
    const orra::pose::PoseRunner& motion_;
    int32_t eulerOrder_ = 6;                     // main thread
    std::string serverAddress_ = "127.0.0.1";    // main thread
    std::string profileName_ = "Not Specified";  // main thread
    mutable std::mutex mutex_;
    PoseSettings pose_;       // guarded by mutex_
    ActionSettings actions_;  // guarded by mutex_
    std::atomic<int32_t> latencyCompensation_{kCompensationOff};
    std::atomic<bool> verbose_{false};
    std::atomic<bool> timing_{false};
};
