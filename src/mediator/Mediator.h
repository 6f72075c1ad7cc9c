#pragma once

#include <maya/MDagPath.h>
#include <maya/MTime.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediator/MainThreadQueue.h"
#include "platform/SettingsStore.h"
#include "pose/PoseSettings.h"

// Only pointed to or named here; the .cpp files, and callers that reach into them, include
// their headers.
class CKalmanSmoothing;
class ControllerProfile;
class ControllerSet;
class VorlinkInterface;
struct CaptureServerNames;
struct ControllerDeviceMap;
struct MocapFrameOfData;
struct OrraControllerMap;
struct OrraInputMap;
namespace orra::pose {
struct Pose;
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

// One camera pose sampled while a take is recorded.
struct RecordedSample {
    int32_t mocapFrame = 0;
    double x = 0.0, y = 0.0, z = 0.0;     // cm
    double rx = 0.0, ry = 0.0, rz = 0.0;  // degrees
    double focalLength = 0.0;             // mm
};

// The whole state of a virtual-camera session and every session operation. There is one, a
// module-level object built when the plug-in library loads (instance()); tests build their own.
//
// Threads. The host's main thread runs the dialog, the host callbacks and every host script, and
// owns every field unless its comment says otherwise. While the capture server runs (live with
// useMocapChannels set), its thread runs controller polling and actions and updates the motion
// state; the callbacks stand idle then, so the two paths never update the motion state at the
// same time.
// Flags that one thread raises for another are atomics. Four locks: the settings'
// (settingsMutex_: pose and action settings, through the setters and the snapshots), the
// camera's (cameraMutex_: the selected camera), the profile's (profileMutex: profile, device
// maps, controllers) and the frame queue's (FrameQueueLock, held for a whole drain). The settings
// and camera locks are innermost (actions take them under the profile lock) and are never held
// while another is taken; the settings are copied before the queue lock is taken.
//
// Results: 0 success, 1 (or a component's non-zero code) failure, -1 a needed object is missing.
class Mediator {
  public:
    static constexpr std::size_t kTextSize = 128;        // settings texts: 127 characters
    static constexpr std::size_t kCameraNameSize = 512;  // bytes, terminating zero included
    static constexpr std::size_t kLogBufferSize = 1024;  // a log line holds 1023 characters
    static constexpr int kSmootherCount = 7;

    // Reads the persisted settings from store (the user's store by default).
    explicit Mediator(orra::platform::SettingsStore store = orra::platform::SettingsStore());
    // Persists the settings, stops a running capture-server thread, releases an open tracking
    // connection, then deletes the smoothers, the profile, the controllers and the name record.
    ~Mediator();
    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;

    // The plug-in's one Mediator.
    static Mediator& instance();

    // printf-style line shown with MGlobal::displayInfo, cut to 1023 characters. Checks no flag:
    // callers test verbose or timing for optional lines. Any thread: a line logged off the host's
    // main thread is shown by the next runHostWork() of any Mediator.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Main thread: runs the host operations that controller actions queued on another thread
    // (hostWork) and shows lines logged there. The host callbacks call it first thing.
    void runHostWork();

    // ---- Connection to the tracking server --------------------------------------------------
    // Main thread. Addresses are dotted IPv4 texts; connectionType nonzero for unicast, 0 for
    // multicast. Stops a running capture server first (it reads the connection), makes the
    // smoothers on first use, reads the rigid bodies (the last one listed drives the camera),
    // the frame rate and the units. 0 connected; 1 when the server does not answer or lists no
    // rigid body (the connection is closed again).
    [[nodiscard]] int connect(const std::string& serverAddress, const std::string& localAddress,
                              int connectionType);
    // Main thread. Stops a running capture server, closes the connection and forgets the rigid
    // bodies. Always 0.
    int disconnect();
    // Main thread.
    [[nodiscard]] bool isConnected() const;
    // Main thread. Reads the rigid bodies anew; their number, 0 without a connection.
    int refreshRigidBodies();
    // Main thread. Drops the queued frames; nothing without a connection or when the queue
    // stays locked.
    void flushFrameQueue();

    // ---- Camera selection -------------------------------------------------------------------
    // Main thread. Lists the scene's camera shapes; their number.
    int refreshCameraList();
    // Main thread. Node name of a camera shape; empty clears the selection. 0 selected (or
    // cleared); 1 when no camera shape has that name, which keeps the selection as it was.
    [[nodiscard]] int selectCamera(const std::string& name);

    // ---- Device-channel live mode -----------------------------------------------------------
    // Main thread. Attaches or detaches the six device channels of the camera's transform by
    // host script; an empty name means cameraName. 0 done, or nothing to do when no camera
    // has that name; 1 when its transform cannot be opened.
    [[nodiscard]] int attachCameraChannels(const std::string& cameraName);
    [[nodiscard]] int detachCameraChannels(const std::string& cameraName);
    // Main thread. Starts the capture-server thread (nothing when it runs), waits until it
    // listens and defines the host's data server. 0 started; 1 when the thread cannot be made
    // or ended without opening its endpoint (the name taken, no name table).
    [[nodiscard]] int startCaptureServer();
    // Main thread. Undefines the host's data server and joins the capture-server thread.
    // Always 0.
    int stopCaptureServer();
    // Main thread. While it runs, its thread owns the motion state and the frame queue's reader.
    [[nodiscard]] bool captureServerRunning() const { return captureThread.joinable(); }

    // ---- Direct camera update ---------------------------------------------------------------
    // Main thread (the host callbacks). Drains the frame queue through the pose pipeline, moves
    // the camera at most sampleRate times a second and samples a take being recorded.
    void updateCameraDirect();
    // Main thread. sampleRate when it is a positive finite number; otherwise (the dialog or a
    // script can set 0, a negative or NaN) the server's frameRate, or 100 Hz without one. Every
    // use of the rate goes through this, so a bad value cannot stop the polls, the camera or
    // the take.
    [[nodiscard]] double usableSampleRate() const;
    // ---- Pose settings ----------------------------------------------------------------------
    // Read by the pose pipeline on the main thread or the capture-server thread, written by the
    // panel, controller actions and scripts on either: every read is one snapshot and every write
    // goes through a setter, both under settingsMutex_. Any thread.
    [[nodiscard]] PoseSettings poseSettings() const;
    // Runs edit on the settings under the lock: for changes that read what they change.
    template <typename Edit>
    void editPoseSettings(Edit edit) {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        edit(settings_);
    }
    void setRigidBodyId(int32_t id);
    // axis 0-2: X, Y, Z for the position; yaw, pitch, roll (the three angles) for the rotation.
    // Another axis changes nothing.
    void setPositionEnabled(int axis, bool enabled);
    void setRotationEnabled(int axis, bool enabled);
    // cm.
    void setOffset(int axis, double value);
    void setOffset(double x, double y, double z);
    void setSmoothTranslation(bool on);
    void setSmoothRotation(bool on);
    void setSampleRate(double hz);
    // The offset, cm.
    [[nodiscard]] std::array<double, 3> getOffset() const;
    // Whether a camera is selected. Any thread.
    [[nodiscard]] bool hasCamera() const;

    // ---- Controller-action settings ---------------------------------------------------------
    // Written by the panel and the tests on the main thread, read by the actions on whichever
    // thread serves the controllers; under settingsMutex_ like the pose settings. Any thread.
    [[nodiscard]] ActionSettings actionSettings() const;
    void setOffsetTranslationMode(int32_t mode);
    void setScaleUpdatesOffset(bool on);
    void setDeadZone(int32_t axisUnits);
    void setAxisRange(int32_t range);

    // ---- Recording --------------------------------------------------------------------------
    // Main thread. With mocap channels the host records the device; otherwise the direct
    // update samples a take of our own, which stopRecording() keys onto the camera. 0 started
    // or stopped; -1 with mocap channels but no capture-server name record, or when the host
    // refused to start or stop the device recording (no capture server running).
    [[nodiscard]] int startRecording();
    [[nodiscard]] int stopRecording();
    // Frames per second of a host time unit: each frame-based unit its true rate (24000/1001 for
    // 23.976, 30000/1001 for 29.97 with or without drop frame); -1 for a unit that is not
    // frame-based (hours, minutes, seconds, milliseconds, user-defined). Any thread.
    [[nodiscard]] static double sceneFrameRate(MTime::Unit unit);
    // The index into recordedSamples of the sample that stopRecording() keys on the take's
    // sceneFrame-th scene frame (0 for the frame recording started on), at the scene's time unit
    // and the usable sample rate. Negative or past the samples when there is none: baking stops
    // there. Main thread.
    [[nodiscard]] double takeSampleIndex(int sceneFrame) const;

    // ---- Controller actions -----------------------------------------------------------------
    // Main thread. 0, 1 when no controller is attached, -1 without a controller set, or the
    // device layer's code.
    [[nodiscard]] int enumerateControllers();
    // The main thread (the callbacks) or the capture-server thread; one at a time. Polls every
    // attached device into its map of the profile.
    void pollControllers();
    // As pollControllers. Runs the actions the inputs trigger; the host scripts they send run
    // with profileMutex released.
    void processControllerActions();
    // Takes profileMutex for a caller that reads or edits the profile, the device maps or the
    // controller set (the panel's controller tab). Any thread.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lockProfile() const {
        return std::unique_lock<std::recursive_mutex>(profileMutex);
    }
    // The thread running the actions, with profileMutex held (processControllerActions() holds
    // it). One action for one input of map (the working copy processControllerActions makes).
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
    // Any thread; the input stays valid only while the caller holds profileMutex (lockProfile):
    // a reload replaces it. Null when either index is out of range.
    [[nodiscard]] OrraInputMap* inputAt(int mapIndex, int inputIndex);
    // The scale; with scaleUpdatesOffset the offset moves so that the camera stays where it is.
    // Any thread.
    void setScale(float x, float y, float z);
    [[nodiscard]] std::array<float, 3> getScale() const;
    // Main thread. Smoothing strengths. The smoothers take the new value at their next use;
    // while no capture server runs they are updated here too.
    void setTranslationSmoothing(float value);
    void setRotationSmoothing(float value);
    // Names of the button and axis actions by ActionID, each in a 128-byte slot; the controller
    // tab shows them.
    static constexpr int kButtonActionCount = 14;
    static constexpr int kAxisActionCount = 8;
    static constexpr std::size_t kActionNameSize = 128;
    static const char buttonActionNames[kButtonActionCount][kActionNameSize];
    static const char axisActionNames[kAxisActionCount][kActionNameSize];
    // The name of an ActionID, or nullptr for an id outside the table (a profile may hold any).
    // Any thread.
    [[nodiscard]] static const char* buttonActionName(int32_t actionId);
    [[nodiscard]] static const char* axisActionName(int32_t actionId);

    // ---- Profiles ---------------------------------------------------------------------------
    // Main thread (prompts may be shown); each holds profileMutex throughout.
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

    // ---- Persisted settings -----------------------------------------------------------------
    // Main thread. Stored values longer than 127 characters are cut to fit; a failed write
    // keeps the stored values.
    void loadSettings();
    void saveSettings();

    // ---- Connection and streamed scene ------------------------------------------------------
    // Main thread. connect() and disconnect() stop a running capture server before they change
    // these, so its thread may read the interface, hostApplication and unitsToMillimeters while
    // it runs.
    std::unique_ptr<VorlinkInterface> trackingInterface;  // made by the first connect
    char hostApplication[kTextSize] = "";  // "Paddock" changes the rotation conversion
    std::vector<std::string> rigidBodyNames;
    std::map<std::string, int32_t> rigidBodyIds;
    double frameRate = 0.0;  // Hz
    double unitsToMillimeters = 1.0;
    int32_t eulerOrder = 6;       // shown in the settings tab; no conversion reads it
    float firstTimestamp = 0.0f;  // seconds
    int32_t frameBase = 0;

    // ---- Camera -----------------------------------------------------------------------------
    std::vector<std::string> cameraNames;
    std::map<std::string, int32_t> cameraIndices;
    // The selected camera. Only the main thread changes them (selectCamera), and it does so
    // under cameraMutex_; it reads them without the lock, every other thread only through
    // hasCamera().
    char cameraName[kCameraNameSize] = "";  // empty: no camera
    MDagPath cameraPath;

    // ---- Transform settings -----------------------------------------------------------------
    // The pose settings (rigid body, enables, scale, offset, smoothing, sample rate) and the
    // settings of the controller actions live behind the setters above.
    std::atomic<bool> suspendTracking{false};  // raised by the main thread while it swaps cameras

    // ---- Motion state (direct update, or the capture server while it serves) ----------------
    // 0-2 translation X, Y, Z; 3-5 Euler angles 1-3; 6 made with the rotation strength, unused.
    std::array<std::unique_ptr<CKalmanSmoothing>, kSmootherCount> smoothers;
    bool resetTranslationSmoothers = true;
    bool resetRotationSmoothers = true;
    bool smoothersCreated = false;
    double lastPosition[3] = {0.0, 0.0, 0.0};    // cm
    double lastRotation[3] = {0.0, 0.0, 0.0};    // degrees
    double rotationUnwrap[3] = {0.0, 0.0, 0.0};  // degrees, whole turns
    // Translation in cm, then rotation (degrees from the direct update, radians from the
    // capture server, which resends them as its dummy frame).
    float appliedPose[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int32_t lastUpdateFrame = 0;

    // ---- Live, recording and playback -------------------------------------------------------
    std::atomic<bool> useMocapChannels{false};  // main thread writes; the capture server reads
    std::atomic<bool> live{false};              // "Toggle Live" may flip it on the capture server
    std::unique_ptr<CaptureServerNames> captureServer;  // created with the Mediator
    std::thread captureThread;  // joinable while the capture server runs; main thread only
    uint32_t captureThreadId = 0;
    // Tells the capture-server thread to end. Named apart from the stopCaptureServer() operation,
    // which raises it.
    std::atomic<bool> stopCaptureServerRequested{false};
    // A take of our own is being sampled. Main thread writes; the "Record" action reads it on the
    // thread that runs the actions.
    std::atomic<bool> recordingKeys{false};
    // The host's device recording runs (started by startRecording with mocap channels, ended by
    // stopRecording or by stopping the capture server). Main thread writes; the "Record" action
    // reads it on the capture-server thread to know whether a press starts or stops.
    std::atomic<bool> recordingDevice{false};
    std::vector<RecordedSample> recordedSamples;
    int32_t recordStartFrame = 0;
    // The "Play" button's state; guarded by profileMutex, under which the actions run.
    bool playToggle = false;

    // ---- Controllers and profile ------------------------------------------------------------
    // Guards controllers, profile, deviceMaps and the actions' state below, between the main
    // thread (panel, launch command, scripts) and the capture-server thread that serves the
    // controllers while live through it. Recursive: an operation holding it calls others that take
    // it. Not held while an action's host script runs.
    mutable std::recursive_mutex profileMutex;
    std::unique_ptr<ControllerSet> controllers;  // created empty
    std::unique_ptr<ControllerProfile> profile;  // created empty
    // Which controller map of profile each attached device polls into, in device order; set by
    // loadProfile together with profile. Entries whose device was released since are skipped.
    std::vector<ControllerDeviceMap> deviceMaps;
    char profileName[kTextSize] = "Not Specified";  // main thread
    double pollElapsed = 0.0;  // seconds; the timer callback's, main thread only
    // The actions' state: whether a stick moved the offset this poll and the last, and the
    // heading a "Local On Start" move latched.
    bool actionThisPoll = false, actionLastPoll = false;
    float latchedRotation[3] = {0.0f, 0.0f, 0.0f};  // degrees
    std::atomic<bool> refreshControllerFeedback{true};
    // Host operations of controller actions that ran off the main thread (on the capture-server
    // thread), waiting for the main thread; scripts go through the host's idle queue instead.
    orra::mediator::MainThreadQueue hostWork;

    // ---- Flags for the dialog: raised by actions (on either thread), cleared by its timer ----
    std::atomic<bool> transformChanged{false};
    std::atomic<bool> profileParamsChanged{false};
    std::atomic<bool> profileActionsChanged{false};
    std::atomic<bool> cameraChangedByController{false};

    // ---- Diagnostics (dialog writes, any thread reads) --------------------------------------
    std::atomic<bool> verbose{false};
    std::atomic<bool> timing{false};
    // Counts for tools and benchmarks, main thread only: frames the direct update took from the
    // queue, and the times it set the camera's transform.
    uint64_t framesDrained = 0;
    uint64_t cameraUpdates = 0;

    // ---- Settings ---------------------------------------------------------------------------
    char serverAddress[kTextSize] = "127.0.0.1";

  private:
    double usableSampleRate(const PoseSettings& settings) const;
    // applyTranslationDelta in the given OffsetTranslationMode, for an action that read the
    // settings already.
    void applyTranslationDelta(const double delta[3], const double rotation[3], int32_t mode);
    // Adds delta (cm) to the offset under the settings lock.
    void addToOffset(const double delta[3]);
    // The two halves of the controller operations, with profileMutex held.
    void pollControllersLocked();
    void processControllerActionsLocked();
    // Runs a host script an action sends, with profileMutex released meanwhile.
    void runActionScriptLocked(const std::string& script);
    // processControllerActions()'s hold on profileMutex while it runs; guarded by profileMutex.
    std::unique_lock<std::recursive_mutex>* actionsLock_ = nullptr;

    // Guards settings_ and actionSettings_, and only those: held for a copy or one edit, never
    // while calling out.
    mutable std::mutex settingsMutex_;
    PoseSettings settings_;          // guarded by settingsMutex_
    ActionSettings actionSettings_;  // guarded by settingsMutex_
    // Guards the writes of cameraName and cameraPath and the reads of other threads; taken alone.
    mutable std::mutex cameraMutex_;
    // Main thread: sets the camera's transform to pose (angles to radians); nothing when the
    // camera is gone.
    void setCameraTransform(const orra::pose::Pose& pose);
    // Main thread: appends pose to the take with the camera's focal length.
    void recordSample(int32_t frameNumber, const orra::pose::Pose& pose);

    orra::platform::SettingsStore settingsStore_;
    // The direct update's copy of the frame it works on (a frame is about 280 KB), made on first
    // use and reused, so draining the queue allocates nothing per frame. Main thread only.
    std::unique_ptr<MocapFrameOfData> directFrame_;
};
