#pragma once

#include <maya/MDagPath.h>
#include <maya/MTime.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediator/ControllerService.h"
#include "mediator/LatencyMonitor.h"
#include "mediator/LiveMode.h"
#include "mediator/SessionSettings.h"
#include "mediator/TakeArchive.h"
#include "mediator/TrackingConnection.h"
#include "platform/SettingsStore.h"
#include "pose/PosePredictor.h"
#include "pose/PoseRunner.h"

struct CaptureServerNames;

// One camera pose sampled while a take is recorded.
struct RecordedSample {
    int32_t mocapFrame = 0;
    double x = 0.0, y = 0.0, z = 0.0;     // cm
    double rx = 0.0, ry = 0.0, rz = 0.0;  // degrees
    double focalLength = 0.0;             // mm
    // The frame's timecode words as streamed (see vorlink/SmpteTimecode.h); 0 and 0: none.
    uint32_t timecode = 0;
    uint32_t timecodeSubframe = 0;
};

// The take last recorded: the samples, the scene frame recording started on and the rate the
// samples were taken at (0 until the take is keyed).
struct Take {
    std::vector<RecordedSample> samples;
    int32_t startFrame = 0;
    double sampleRate = 0.0;  // samples per second
};

// Counts for tools and benchmarks: frames the direct update took from the queue, and the times
// it set the camera's transform.
struct DirectUpdateCounts {
    uint64_t framesDrained = 0;
    uint64_t cameraUpdates = 0;
};

// A virtual-camera session: the facade over its parts. There is one, a module-level object built
// when the plug-in library loads (instance()); tests build their own.
//
// Parts: the tracking connection (tracking()), the settings (settings()), the motion state and
// its drain loop (motion()), live mode (liveMode()) and the controllers (controllers()). The
// facade keeps the camera selection, the capture-server thread and the takes.
//
// Threads. The host's main thread runs the panel, the host callbacks and every host script, and
// calls every operation unless its comment says otherwise. While the capture server runs (live
// with mocap channels), its thread runs controller polling and actions and owns the motion state
// (the pose runner and the predictor);
// the callbacks stand idle then, so the two never drain frames at the same time. Locks: the
// settings' (inside SessionSettings), the camera's (cameraMutex_), the profile's (inside
// ControllerService) and the frame queue's (held for a whole drain). The settings and camera
// locks are innermost (actions take them under the profile lock) and are never held while another
// is taken; the settings are copied before the queue lock is taken.
//
// Results: 0 success, 1 (or a component's non-zero code) failure, -1 a needed object is missing.
class Mediator {
  public:
    static constexpr std::size_t kCameraNameSize = 512;  // bytes, terminating zero included
    static constexpr std::size_t kLogBufferSize = 1024;  // a log line holds 1023 characters
    static constexpr std::size_t kTextSize = 128;        // persisted texts: 127 characters

    // Reads the persisted settings from store (the user's store by default); source makes the
    // tracking connection's source (the streaming client by default).
    explicit Mediator(orra::platform::SettingsStore store = orra::platform::SettingsStore(),
                      TrackingConnection::SourceFactory source = {});
    // Persists the settings, stops a running capture-server thread and releases an open tracking
    // connection.
    ~Mediator();
    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;

    // The plug-in's one Mediator.
    static Mediator& instance();

    // printf-style line shown with MGlobal::displayInfo, cut to 1023 characters. Any thread: a
    // line logged off the host's main thread is shown by the next runHostWork() of any Mediator.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Runs the host operations that controller actions queued on another thread and shows lines
    // logged there. The host callbacks call it first thing.
    void runHostWork();

    // ---- Parts ----------------------------------------------------------------------------
    TrackingConnection& tracking() { return tracking_; }
    const TrackingConnection& tracking() const { return tracking_; }
    // Any thread.
    SessionSettings& settings() { return settings_; }
    const SessionSettings& settings() const { return settings_; }
    // The thread that drains frames (see Threads above).
    orra::pose::PoseRunner& motion() { return motion_; }
    const orra::pose::PoseRunner& motion() const { return motion_; }
    LiveMode& liveMode() { return liveMode_; }
    const LiveMode& liveMode() const { return liveMode_; }
    ControllerService& controllers() { return controllers_; }
    const ControllerService& controllers() const { return controllers_; }

    // ---- Connection to the tracking server -------------------------------------------------
    // Addresses are dotted IPv4 texts; connectionType nonzero for unicast, 0 for multicast.
    // Stops a running capture server first (it reads the connection), makes the smoothers on
    // first use, reads the rigid bodies (the last one listed drives the camera), the frame rate
    // and the units. 0 connected; 1 when the server does not answer or lists no rigid body (the
    // connection is closed again).
    [[nodiscard]] int connect(const std::string& serverAddress, const std::string& localAddress,
                              int connectionType);
    // Stops a running capture server, closes the connection and forgets the rigid bodies.
    // Always 0.
    int disconnect();
    [[nodiscard]] bool isConnected() const;

    // ---- Camera selection ------------------------------------------------------------------
    // Lists the scene's camera shapes; their number.
    int refreshCameraList();
    [[nodiscard]] const std::vector<std::string>& cameraNames() const { return cameraNames_; }
    // Node name of a camera shape; empty clears the selection. 0 selected (or cleared); 1 when no
    // camera shape has that name, which keeps the selection as it was.
    [[nodiscard]] int selectCamera(const std::string& name);
    // Whether a camera is selected. Any thread.
    [[nodiscard]] bool hasCamera() const;
    // The selected camera's node name (empty: none) and path.
    [[nodiscard]] std::string cameraName() const;
    [[nodiscard]] MDagPath cameraPath() const;

    // ---- Device-channel live mode ----------------------------------------------------------
    // Attaches or detaches the six device channels of the camera's transform by host script; an
    // empty name means the selected camera. 0 done, or nothing to do when no camera has that
    // name; 1 when its transform cannot be opened.
    [[nodiscard]] int attachCameraChannels(const std::string& cameraName);
    [[nodiscard]] int detachCameraChannels(const std::string& cameraName);
    // Starts the capture-server thread (nothing when it runs), waits until it listens and defines
    // the host's data server. 0 started; 1 when the thread cannot be made or ended without
    // opening its endpoint (the name taken, no name table). For scripts and tools: the panel and
    // the controllers go live through liveMode(), which never waits.
    [[nodiscard]] int startCaptureServer();
    // Undefines the host's data server and joins the capture-server thread. Always 0.
    int stopCaptureServer();
    // While it runs, its thread owns the motion state and the frame queue's reader.
    [[nodiscard]] bool captureServerRunning() const { return captureThread_.joinable(); }
    // The names the capture server registers and the host's scripts use.
    [[nodiscard]] const CaptureServerNames& captureServerNames() const { return *captureNames_; }

    // ---- Direct camera update --------------------------------------------------------------
    // The host callbacks. Drains the frame queue through the pose runner, moves the camera at
    // most sampleRate times a second and samples a take being recorded.
    void updateCameraDirect();
    [[nodiscard]] DirectUpdateCounts directUpdateCounts() const { return counts_; }
    // sampleRate when it is a positive finite number; otherwise (the panel or a script can set
    // 0, a negative or NaN) the server's frameRate, or 100 Hz without one. Every use of the rate
    // goes through this, so a bad value cannot stop the polls, the camera or the take.
    [[nodiscard]] double usableSampleRate() const;
    // How late the frames reach the camera (direct update). Any thread.
    [[nodiscard]] const LatencyMonitor& latency() const { return latency_; }
    LatencyMonitor& latency() { return latency_; }
    // How far ahead (ms) the direct update shows the camera now: 0 with latency compensation
    // off; the set milliseconds; with "auto" the measured total's p50 plus the display
    // allowance, 0 while nothing is measured. Any thread.
    [[nodiscard]] double compensationAheadMs() const;

    // ---- Recording -------------------------------------------------------------------------
    // With mocap channels the host records the device; otherwise the direct update samples a
    // take of our own, which stopRecording() keys onto the camera. 0 started or stopped; -1 with
    // mocap channels but no capture-server name record, or when the host refused to start or
    // stop the device recording (no capture server running).
    [[nodiscard]] int startRecording();
    [[nodiscard]] int stopRecording();
    // A take of our own is being sampled, or the host's device recording runs. Any thread.
    [[nodiscard]] bool recordingKeys() const { return recordingKeys_; }
    [[nodiscard]] bool recordingDevice() const { return recordingDevice_; }
    // The take being recorded or last recorded.
    [[nodiscard]] const Take& take() const { return take_; }
    // Frames per second of a host time unit: each frame-based unit its true rate (24000/1001 for
    // 23.976, 30000/1001 for 29.97 with or without drop frame); -1 for a unit that is not
    // frame-based (hours, minutes, seconds, milliseconds, user-defined). Any thread.
    [[nodiscard]] static double sceneFrameRate(MTime::Unit unit);
    // The index into recordedSamples() of the sample that stopRecording() keys on the take's
    // sceneFrame-th scene frame (0 for the frame recording started on), at the scene's time unit
    // and the take's sample rate (the usable sample rate until the take is keyed). Negative or
    // past the samples when there is none.
    [[nodiscard]] double takeSampleIndex(int sceneFrame) const;

    // ---- Takes (see TakeArchive) ------------------------------------------------------------
    // Every take is kept in the takes folder under the next number; a file or log line that
    // cannot be written is one error line in the host's output and changes nothing else.
    // The folder: the one set here (empty: TakeArchive::defaultFolder()).
    [[nodiscard]] std::string takesFolder() const;
    void setTakesFolder(const std::string& folder) { takesFolder_ = folder; }
    // "Keep each take as its own camera": after baking, the camera is duplicated with the take's
    // keys as "<camera>_take<NNN>" (the host's next free name when that is taken). Off by
    // default; persisted.
    void setKeepTakeCameras(bool keep) { keepTakeCameras_ = keep; }
    [[nodiscard]] bool keepTakeCameras() const { return keepTakeCameras_; }
    // The last take kept this session (number 0 before the first) and the camera it was kept as
    // (empty: none).
    [[nodiscard]] const TakeEntry& lastTake() const { return lastTake_; }
    [[nodiscard]] const std::string& lastTakeCamera() const { return lastTakeCamera_; }
    // Bakes a kept take's samples from its samples file (or its motion file) onto the selected
    // camera, over the take's scene frames at its sample rate, as stopRecording() bakes a new take.
    // 0 baked; 1 when the take is not in the log or its file cannot be read (an error line says
    // why); -1 without a camera.
    [[nodiscard]] int keyTakeOntoCamera(int number);

    // ---- Controllers and profiles (see ControllerService) ----------------------------------
    [[nodiscard]] int enumerateControllers() { return controllers_.enumerateControllers(); }
    void pollControllers() { controllers_.pollControllers(); }
    void processControllerActions() { controllers_.processControllerActions(); }
    [[nodiscard]] int loadProfile(const std::string& path, bool silent) {
        return controllers_.loadProfile(path, silent);
    }
    [[nodiscard]] int saveProfile(const std::string& path) {
        return controllers_.saveProfile(path);
    }
    [[nodiscard]] int createDefaultProfile() { return controllers_.createDefaultProfile(); }

    // ---- Persisted settings ----------------------------------------------------------------
    // Stored values longer than 127 characters are cut to fit; a failed write keeps the stored
    // values.
    void loadSettings();
    void saveSettings();

  private:
    friend class ControllerService;  // the "Record" action turns the recording flags
    friend class LiveMode;           // starts the capture server without waiting
    friend class MediatorCaptureSession;

    // How a start begun by beginCaptureServer() stands.
    enum class CaptureStart { Pending, Listening, Failed };
    struct ListenSignal;
    class CameraSink;
    // Starts the capture-server thread without waiting. 0 started (or running); 1 when the thread
    // cannot be made.
    int beginCaptureServer();
    // Never waits: Listening (the host's data server now defined) once the thread listens or
    // after the longest wait; Failed (thread joined) when it ended without opening its endpoint.
    CaptureStart captureServerStart();
    // Tells the host to connect to the listening capture server.
    void defineDataServer();
    double usableSampleRate(const PoseSettings& settings) const;
    // Sets the camera's transform to pose (angles to radians); nothing when the camera is gone.
    void setCameraTransform(const orra::pose::Pose& pose);
    // Keys samples onto the camera's curves from startFrame on, count scene frames at sampleRate;
    // the keys set go to *keys. What became of the bake: "baked" or what fell short.
    std::string bakeTake(const std::vector<RecordedSample>& samples, int32_t startFrame, int count,
                         double sampleRate, std::vector<TakeKey>* keys);
    // Keeps the take just baked (take_, at its sample rate) in the takes folder and, when asked,
    // as its own camera.
    void keepTake(int count, const std::vector<TakeKey>& keys, const std::string& result);
    // Keeps a take the host recorded from the device: the samples the capture server sent it,
    // its log line and the keys read back from the camera's curves from the take's start frame
    // on (keys an earlier take left past this one's end are counted in). endFrame: the scene
    // frame at stop.
    void keepDeviceTake(int32_t endFrame, bool applied);
    // With Verbose and Show Timing Data on, the latency line, at most once a second. Either
    // thread that drains frames.
    void logLatencyWhenDue();
    // The selected camera's focal length (mm); 0 for a camera that no longer exists.
    double cameraFocalLength() const;
    // Appends pose to the take with the camera's focal length.
    void recordSample(int32_t frameNumber, const orra::pose::Pose& pose);

    orra::platform::SettingsStore settingsStore_;
    orra::pose::PoseRunner motion_;  // see Threads
    SessionSettings settings_;
    TrackingConnection tracking_;
    LiveMode liveMode_;
    ControllerService controllers_;

    // The camera: the main thread changes the selection (selectCamera) under cameraMutex_ and
    // reads it without; other threads only through hasCamera().
    std::vector<std::string> cameraNames_;  // main thread
    mutable std::mutex cameraMutex_;
    std::string cameraName_;  // empty: no camera
    MDagPath cameraPath_;

    // The capture server: its name record (created with the Mediator) and thread (joinable while
    // it runs; main thread only), the flag that tells it to end, and a start under way.
    std::unique_ptr<CaptureServerNames> captureNames_;
    std::thread captureThread_;
    std::atomic<bool> stopCaptureServerRequested_{false};
    std::shared_ptr<ListenSignal> listenSignal_;        // main thread
    std::chrono::steady_clock::time_point startBegan_;  // main thread

    // The direct update's rate limit and counts; main thread.
    int32_t lastUpdateFrame_ = 0;
    DirectUpdateCounts counts_;
    // What the live camera is shown ahead of the measured pose: part of the motion state (see
    // Threads).
    orra::pose::PosePredictor predictor_;
    LatencyMonitor latency_;

    // A take of our own is being sampled. Main thread writes; the "Record" action reads it.
    std::atomic<bool> recordingKeys_{false};
    // The host's device recording runs (started by startRecording with mocap channels, ended by
    // stopRecording or by stopping the capture server). Main thread writes; the "Record" action
    // turns it at the press on the capture-server thread.
    std::atomic<bool> recordingDevice_{false};
    Take take_;  // main thread
    // The samples the capture server took for the host's device take and their rate: the
    // capture-server thread adds them, the main thread takes them when it keeps the take.
    std::mutex deviceTakeMutex_;
    std::vector<RecordedSample> deviceTakeSamples_;  // guarded by deviceTakeMutex_
    double deviceTakeRate_ = 0.0;                    // guarded by deviceTakeMutex_
    // Takes kept; main thread.
    std::string takesFolder_;
    bool keepTakeCameras_ = false;
    TakeEntry lastTake_;
    std::string lastTakeCamera_;
};
