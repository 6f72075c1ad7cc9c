#pragma once

// The game controllers of a session: the attached devices, the profile that maps their inputs to
// actions, the pairing of the two, polling, and the actions themselves.
//
// Threads. The host's main thread (panel, launch command, scripts, and the callbacks while they
// move the camera) and the capture-server thread (which serves the controllers while live through
// it) both use it; profileMutex_ guards the profile, the device maps, the controller set and the
// actions' state. Recursive: an operation holding it calls others that take it. It is not held
// while an action's host script runs. Host operations of actions that ran off the main thread
// wait in hostWork() for the main thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediator/MainThreadQueue.h"

class ControllerProfile;
class ControllerSet;
class Mediator;
struct ControllerDeviceMap;
struct OrraControllerMap;
struct OrraInputMap;

// What the panel's timer refreshes, raised by actions on either thread and taken by the timer.
enum class PanelNotice { TransformChanged, ParamsChanged, ActionsChanged, CameraChanged, Count };

class ControllerService {
  public:
    static constexpr int kButtonActionCount = 14;
    static constexpr int kAxisActionCount = 8;
    static constexpr std::size_t kActionNameSize = 128;
    // Names of the button and axis actions by ActionID, each in a 128-byte slot; the controller
    // tab shows them.
    static const char buttonActionNames[kButtonActionCount][kActionNameSize];
    static const char axisActionNames[kAxisActionCount][kActionNameSize];
    // The name of an ActionID, or nullptr for an id outside the table (a profile may hold any).
    [[nodiscard]] static const char* buttonActionName(int32_t actionId);
    [[nodiscard]] static const char* axisActionName(int32_t actionId);

    explicit ControllerService(Mediator& mediator);
    ~ControllerService();
    ControllerService(const ControllerService&) = delete;
    ControllerService& operator=(const ControllerService&) = delete;

    // Main thread. 0, 1 when no controller is attached, -1 without a controller set, or the
    // device layer's code.
    [[nodiscard]] int enumerateControllers();
    // The main thread (the callbacks) or the capture-server thread; one at a time. Polls every
    // attached device into its map of the profile.
    void pollControllers();
    // As pollControllers. Runs the actions the inputs trigger; the host scripts they send run
    // with the profile lock released.
    void processControllerActions();

    // Main thread (prompts may be shown); each holds the profile lock throughout.
    // Reads the profile at path and pairs its maps with the attached devices, adding maps for
    // new devices and dropping those of absent ones (asking first unless silent). 0 loaded; 1
    // when the file cannot be read or the operator declines, which keeps the profile in use.
    [[nodiscard]] int loadProfile(const std::string& path, bool silent);
    // 0 written; -1 without a profile, or the writer's code.
    [[nodiscard]] int saveProfile(const std::string& path);
    // Writes the profile as the default one in the profiles folder, loads it silently and
    // writes it again with the maps of the attached devices. 0; -1 without a profile, or the
    // first failing step's code.
    [[nodiscard]] int createDefaultProfile();

    // Takes the profile lock for a caller that reads or edits the profile, the device maps or
    // the controller set (the panel's controller tab). Any thread.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lockProfile() const {
        return std::unique_lock<std::recursive_mutex>(profileMutex_);
    }
    // With the profile lock held. Null before a profile is made (never, in a session).
    ControllerProfile* profile() const { return profile_.get(); }
    ControllerSet* controllerSet() const { return controllers_.get(); }
    // Which controller map of the profile each attached device polls into, in device order; set
    // by loadProfile together with the profile. Entries whose device was released since are
    // skipped.
    const std::vector<ControllerDeviceMap>& deviceMaps() const { return deviceMaps_; }
    // Any thread; the input stays valid only while the caller holds the profile lock: a reload
    // replaces it. Null when either index is out of range.
    [[nodiscard]] OrraInputMap* inputAt(int mapIndex, int inputIndex);

    // The thread running the actions, with the profile lock held (processControllerActions()
    // holds it). One action for one input of map (the working copy processControllerActions
    // makes).
    void applyAxisAction(OrraControllerMap& map, OrraInputMap& input);
    void applyButtonAction(OrraControllerMap& map, OrraInputMap& input);
    // As the actions. delta in cm; rotation in degrees (used in the local modes).
    void applyTranslationDelta(const double delta[3], const double rotation[3]);
    // As the actions. which: 1 the first number of Param, else the second. input may be null
    // (nothing happens).
    void adjustInputParam(OrraInputMap* input, int which, float delta);
    // As the actions. Inputs of the profile's own map with map's Name; null when missing.
    [[nodiscard]] OrraInputMap* findInputByName(const OrraControllerMap& map,
                                                const std::string& inputName);
    [[nodiscard]] OrraInputMap* findInputByAxisAction(const OrraControllerMap& map,
                                                      const std::string& actionName);

    // The "Play" button's state. Under the profile lock.
    bool playToggle() const { return playToggle_; }
    // The next run of the actions sends the toggle states to the controllers' lights. Any thread.
    void refreshFeedback() { refreshControllerFeedback_ = true; }
    [[nodiscard]] bool feedbackPending() const { return refreshControllerFeedback_; }
    // Seconds since the callbacks last polled; the timer callback's, main thread only.
    double& pollElapsed() { return pollElapsed_; }

    // Host operations of actions that ran off the main thread; the Mediator's runHostWork runs
    // them.
    orra::mediator::MainThreadQueue& hostWork() { return hostWork_; }

    // Raised by actions (either thread), taken by the panel's timer. Any thread.
    void raise(PanelNotice notice) { notices_[static_cast<int>(notice)] = true; }
    [[nodiscard]] bool take(PanelNotice notice) {
        return notices_[static_cast<int>(notice)].exchange(false);
    }

  private:
    // applyTranslationDelta in the given OffsetTranslationMode, for an action that read the
    // settings already.
    void applyTranslationDelta(const double delta[3], const double rotation[3], int32_t mode);
    // The two halves of the controller operations, with the profile lock held.
    void pollControllersLocked();
    void processControllerActionsLocked();
    // Runs a host script an action sends, with the profile lock released meanwhile.
    void runActionScriptLocked(const std::string& script);

    Mediator& mediator_;
    mutable std::recursive_mutex profileMutex_;
    std::unique_ptr<ControllerSet> controllers_;   // guarded by profileMutex_; created empty
    std::unique_ptr<ControllerProfile> profile_;   // guarded by profileMutex_; created empty
    std::vector<ControllerDeviceMap> deviceMaps_;  // guarded by profileMutex_
    // processControllerActions()'s hold on profileMutex_ while it runs; guarded by it.
    std::unique_lock<std::recursive_mutex>* actionsLock_ = nullptr;
    // The actions' state, guarded by profileMutex_: whether a stick moved the offset this poll
    // and the last, the heading a "Local On Start" move latched, and the "Play" button.
    bool actionThisPoll_ = false, actionLastPoll_ = false;
    float latchedRotation_[3] = {0.0f, 0.0f, 0.0f};  // degrees
    bool playToggle_ = false;
    std::atomic<bool> refreshControllerFeedback_{true};
    double pollElapsed_ = 0.0;  // main thread
    orra::mediator::MainThreadQueue hostWork_;
    std::atomic<bool> notices_[static_cast<int>(PanelNotice::Count)] = {};
};
