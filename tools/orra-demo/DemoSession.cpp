/*
 * Runs one headless orra-demo session end to end and prints its summary. runDemo opens the output
 * files, starts the embedded simulator through startSimulator when no --server is given, resets
 * the host, loads the plug-in and creates the camera. It then connects through the process-wide
 * Mediator, applies the session settings, goes live for --seconds and records --takes takes of
 * --record seconds each. After the last take it reads the baked curves back with bakedKeys, writes
 * the CSV files and prints the report, including warningLines' filtered output. SessionResources
 * and RestoreCompensation undo what was started on every return, in reverse order of construction.
 */
#include "DemoSession.h"

#include <maya/MAnimControl.h>
#include <maya/MEventMessage.h>
#include <maya/MGlobal.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTime.h>
#include <maya/MTimerMessage.h>

#include <standin/HostRuntime.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoController.h"
#include "VorlinkSimulator.h"
#include "capture/CaptureServerNames.h"
#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"
#include "plugin/HostCallbacks.h"
#include "plugin/PluginState.h"
#include "pose/PosePipeline.h"

namespace orra::demo {
namespace {

// How often the host timer fires TimerCB: every 5 ms, 200 times a second.
constexpr float kTimerPeriodSeconds = 0.005f;  // the host timer that paces the direct mode
// How long going live with mocap channels may take: the capture server's longest start.
constexpr int kStartPolls = 600;
// With kStartPolls, 600 polls of 0.01 s let the host run for up to 6 seconds while going live is
// still starting.
constexpr double kStartPollSeconds = 0.01;
// Names given to the camera the demo creates; selection uses the shape's name.
constexpr const char* kCameraTransform = "vcam";
constexpr const char* kCameraShape = "vcamShape";
// The name the host knows the plug-in by; unloadPlugin is given it at the end.
constexpr const char* kPluginName = "LumisOrrax64";
// The embedded simulator listens here, and this is also the local address used for any loopback
// server.
constexpr const char* kEmbeddedAddress = "127.0.0.1";
using orra::pose::kRadiansToDegrees;
// Room in the playback range after the take, so playback never wraps back to the start while
// the take is recorded.
constexpr double kRangeMarginSeconds = 1.0;

// The seven baked curves: the first six are on the transform, focalLength is on the camera shape.
// kKeyedAttributeCount and kFocalLength index this list and must change with it.
constexpr const char* kKeyedAttributes[] = {"translateX", "translateY", "translateZ", "rotateX",
                                            "rotateY",    "rotateZ",    "focalLength"};
constexpr int kKeyedAttributeCount = 7;
constexpr int kFocalLength = 6;

// Reports a session failure on stderr and returns the exit status runDemo hands back for it.
int fail(const std::string& message) {
    std::fprintf(stderr, "orra-demo: %s\n", message.c_str());
    return kExitFailed;
}

// The same report for a bad option value that only shows at run time, returned as the bad-option
// status.
int badOption(const std::string& message) {
    std::fprintf(stderr, "orra-demo: %s\n", message.c_str());
    return kExitBadOption;
}

// The plug-in library this program is linked with: the host loads it by path, and dlopen then
// hands back the same library, so there is one Mediator in the process.
std::string pluginPath() {
    // dladdr maps the address of Mediator::instance to the shared object that contains it; a
    // failed lookup yields an empty path, which runDemo reports as a failed plug-in load.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Mediator::instance), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    return info.dli_fname;
}

// Reads the whole file as bytes; false when it cannot be opened or the input stream reports a hard
// error.
bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return !in.bad();
}

// %.*g with 17 significant digits, enough for a double to read back unchanged; the summary passes
// 6 for shorter figures, so 120 Hz prints as "120".
std::string number(double value, int digits = 17) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Fixed point with two decimals by default: 12.3456 prints as "12.35".
std::string fixed(double value, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool isLoopback(const std::string& address) {
    // rfind from position 0 can only match at the start, so this is a prefix test for dotted
    // addresses in 127.x.x.x.
    return address.rfind("127.", 0) == 0;
}

// Everything the demo starts, ended in reverse on every way out.
struct SessionResources {
    // Set by startSimulator only when no --server is given; null otherwise.
    std::unique_ptr<VorlinkSimulator> simulator;
    // Set only once loadPlugin succeeds, so a failed load is never unloaded.
    bool pluginLoaded = false;
    bool deviceClient = false;  // the host's device client is installed

    // Runs on every return from runDemo after resources is built; leaving live and disconnecting
    // are called whatever state was reached, and their results are ignored.
    ~SessionResources() {
        Mediator& m = Mediator::instance();
        (void)m.liveMode().leaveLive();
        // The device is undefined through the host's client before the client goes, and the
        // capture-server thread ends before the tracking connection it drains.
        if (m.captureServerRunning()) {
            (void)m.stopCaptureServer();
        }
        if (deviceClient) {
            standin::setDeviceClient(nullptr);
        }
        // The client's threads end before the server they listen to goes away.
        m.disconnect();
        // Stopped after disconnect, so the simulator outlives every client that reads from it.
        if (simulator) {
            simulator->stop();
        }
        if (pluginLoaded) {
            standin::unloadPlugin(kPluginName);
        }
    }
};

// One baked scene frame: the keys of the seven curves at one time.
struct KeyRow {
    // The scene frame in the UI time unit, rounded to the nearest whole frame.
    int frame = 0;
    int mocapFrame = -1;  // the frame number of the sample the key came from, -1 unknown
    // Indexed as kKeyedAttributes; present marks which curves have a key at this frame, and the
    // values of absent ones stay 0.
    double values[kKeyedAttributeCount] = {};
    bool present[kKeyedAttributeCount] = {};
};

// Collects the keys of every curve into one row per scene frame; a curve that cannot be read is
// skipped, so its column is absent in every row.
std::vector<KeyRow> bakedKeys(const MObject& transform, const MObject& shape, const Mediator& m) {
    // Keying by frame merges the keys of different curves at the same frame and keeps the rows in
    // frame order.
    std::map<int, KeyRow> rows;
    for (int a = 0; a < kKeyedAttributeCount; ++a) {
        std::vector<standin::CurveKey> keys;
        if (!standin::curveKeys(a == kFocalLength ? shape : transform, kKeyedAttributes[a],
                                &keys)) {
            continue;
        }
        for (const standin::CurveKey& key : keys) {
            // Key times become frame numbers in the scene unit; lround takes a key at 4.9999 to
            // frame 5.
            const int frame = static_cast<int>(std::lround(key.time.as(MTime::uiUnit())));
            KeyRow& row = rows[frame];
            row.frame = frame;
            row.values[a] = key.value;
            row.present[a] = true;
        }
    }
    std::vector<KeyRow> result;
    for (auto& [frame, row] : rows) {
        // The sample the baking took for this scene frame.
        const double index = m.takeSampleIndex(frame - m.take().startFrame);
        if (index >= 0.0 && index < static_cast<double>(m.take().samples.size())) {
            // A fractional index is truncated to the sample below it.
            row.mocapFrame = m.take().samples[static_cast<std::size_t>(index)].mocapFrame;
        }
        result.push_back(row);
    }
    return result;
}

// One readable line for the summary's first and last key: translations in cm, rotation curve
// values converted from radians to degrees.
std::string describeKey(const KeyRow& row) {
    // A take of the host's device recording knows neither the sample's frame nor a focal length.
    std::string text = "frame " + std::to_string(row.frame);
    if (row.mocapFrame >= 0) {
        text += " (mocap frame " + std::to_string(row.mocapFrame) + ")";
    }
    text += ": translate (";
    for (int a = 0; a < 3; ++a) {
        text += (a ? ", " : "") + fixed(row.values[a]);
    }
    text += ") cm, rotate (";
    for (int a = 3; a < 6; ++a) {
        text += (a > 3 ? ", " : "") + fixed(row.values[a] * kRadiansToDegrees);
    }
    text += ") deg";
    // The focal length appears only when its curve has a key at this frame, with one decimal.
    if (row.present[kFocalLength]) {
        text += ", focal " + fixed(row.values[kFocalLength], 1) + " mm";
    }
    return text;
}

// Lines of the session's output that the user should see: host warnings and errors, and the
// plug-in's own warning and failure lines. Repeats are counted, not listed.
std::vector<std::string> warningLines() {
    std::vector<std::string> lines;
    std::map<std::string, int> seen;
    // Walks every output line captured in the session; a line is flagged when the host marked it
    // as anything but info, or when its text holds one of the plug-in's failure words.
    for (const standin::OutputLine& line : standin::outputLines()) {
        const std::string& t = line.text;
        const bool flagged =
            line.kind != standin::OutputKind::Info || t.find("warning") != std::string::npos ||
            t.find("Err ") != std::string::npos || t.find("Failure") != std::string::npos ||
            t.find("Unable") != std::string::npos || t.find("No RBs") != std::string::npos;
        if (!flagged) {
            continue;
        }
        // seen counts every occurrence, and only the first is pushed, so the order of first
        // appearance is kept.
        if (seen[t]++ == 0) {
            lines.push_back(t);
        }
    }
    for (std::string& line : lines) {
        // A line seen three times is shown once, followed by " (3 times)".
        if (seen[line] > 1) {
            line += " (" + std::to_string(seen[line]) + " times)";
        }
    }
    return lines;
}

}  // namespace

// Exposes the library lookup outside this file.
std::string demoPluginPath() {
    return pluginPath();
}

int startSimulator(const DemoOptions& options, std::unique_ptr<VorlinkSimulator>* simulator) {
    VorlinkSimulatorOptions sim;
    sim.address = kEmbeddedAddress;
    sim.unicast = options.unicast;
    // Without --verbose the simulator runs quietly.
    sim.quiet = !options.verbose;
    if (options.protocol && !VorlinkSimulator::ParseProtocol(*options.protocol, &sim.protocolMajor,
                                                             &sim.protocolMinor)) {
        return badOption("--protocol: not a version M.m: " + *options.protocol);
    }
    if (options.app) {
        sim.app = *options.app;
    }
    if (options.rate) {
        sim.rate = *options.rate;
    }
    if (options.unitsMm) {
        // The simulator takes a float factor, so the command line's double is narrowed.
        sim.unitsToMillimeters = static_cast<float>(*options.unitsMm);
    }
    if (options.bodies && !VorlinkSimulator::ParseBodies(*options.bodies, &sim.bodies)) {
        return badOption("--bodies: not a list NAME:ID,...: " + *options.bodies);
    }
    if (options.motion) {
        sim.motion = *options.motion == "still" ? SimulatedMotion::Still : SimulatedMotion::Orbit;
    }
    if (options.motionFile) {
        std::string text;
        std::string why;
        if (!readFile(*options.motionFile, &text)) {
            return badOption("--motion-file: cannot read " + *options.motionFile);
        }
        if (!VorlinkSimulator::ParseMotionCsv(text, &sim.motionRows, &why)) {
            return badOption("--motion-file: " + *options.motionFile + ": " + why);
        }
    }
    *simulator = std::make_unique<VorlinkSimulator>(sim);
    if (!(*simulator)->start()) {
        return fail("cannot start the embedded simulator on " + std::string(kEmbeddedAddress) +
                    ": " + (*simulator)->error());
    }
    return 0;
}

// Returns 0 on success, else the exit status of the first failure; each early return leaves
// teardown to the destructors of the locals declared before it.
int runDemo(const DemoOptions& options) {
    // Output files are opened first: a path that cannot be written fails before the session.
    std::ofstream keysFile;
    std::ofstream samplesFile;
    if (!options.keysCsv.empty()) {
        // trunc empties an existing file at once, so after a failed session the file is left
        // empty.
        keysFile.open(options.keysCsv, std::ios::trunc);
        if (!keysFile) {
            return fail("cannot write " + options.keysCsv + ": " + std::strerror(errno));
        }
    }
    if (!options.samplesCsv.empty()) {
        samplesFile.open(options.samplesCsv, std::ios::trunc);
        if (!samplesFile) {
            return fail("cannot write " + options.samplesCsv + ": " + std::strerror(errno));
        }
    }

    // Declared after the file streams and before every other resource, so its teardown runs after
    // all the others and before the files close.
    SessionResources resources;
    const bool embedded = options.server.empty();
    // With no --server, the embedded simulator is the server.
    const std::string server = embedded ? kEmbeddedAddress : options.server;
    if (embedded) {
        const int started = startSimulator(options, &resources.simulator);
        if (started != 0) {
            return started;
        }
    }

    // The host, as it starts: a new scene, the scene's time unit, the plug-in loaded.
    standin::setOutputEcho(options.verbose);
    standin::resetHost();
    // The scene unit is set before the plug-in loads and before the playback range is set in
    // frames of that unit.
    if (!MTime::setUIUnit(options.fps.unit)) {
        return fail("the host refused the scene unit of " + options.fps.name + " fps");
    }
    const std::string library = pluginPath();
    std::string loadError;
    if (library.empty() || !standin::loadPlugin(library, &loadError)) {
        return fail("cannot load the plug-in " + library + ": " + loadError);
    }
    resources.pluginLoaded = true;

    // createCamera returns the shape, and the transform is looked up by name; if either is null,
    // the run fails.
    const MObject shape = standin::createCamera(kCameraTransform, kCameraShape);
    const MObject transform = standin::findNode(kCameraTransform);
    if (shape.isNull() || transform.isNull()) {
        return fail("cannot create the camera vcam");
    }

    // The connection panel's order: connect, then the rigid-body and camera lists.
    Mediator& m = Mediator::instance();
    const std::string local =
        !options.local.empty() ? options.local : (isLoopback(server) ? kEmbeddedAddress : "");
    // The third argument is 1 for unicast and 0 for multicast; any nonzero result is a failed
    // connection and is reported with its code.
    const int code = m.connect(server, local, options.unicast ? 1 : 0);
    if (code != 0) {
        return fail("cannot connect to the tracking server at " + server + " (code " +
                    std::to_string(code) + ")");
    }
    MGlobal::displayInfo(MString("Connected : ") + m.tracking().snapshot().application.c_str());

    if (options.rigidBody) {
        const int32_t id = m.tracking().rigidBodyId(*options.rigidBody);
        // A negative id means the server lists no body by that name; the error then lists the
        // names it does have.
        if (id < 0) {
            std::string listed;
            for (const std::string& name : m.tracking().rigidBodyNames()) {
                listed += (listed.empty() ? "" : ", ") + name;
            }
            return fail("the server has no rigid body named \"" + *options.rigidBody +
                        "\" (it lists: " + listed + ")");
        }
        m.settings().setRigidBodyId(id);
    }
    // The camera list is refreshed first so the newly created vcamShape can be selected.
    m.refreshCameraList();
    if (m.selectCamera(kCameraShape) != 0) {
        return fail("cannot select the camera vcamShape");
    }

    // The settings tab's values, applied after connecting (connect sets the sample rate).
    if (options.noSmooth) {
        m.settings().setSmoothTranslation(false);
        m.settings().setSmoothRotation(false);
    }
    if (options.scale) {
        const std::vector<double>& s = *options.scale;
        // The settings take the scale as floats, while the offset stays double.
        m.settings().setScale(static_cast<float>(s[0]), static_cast<float>(s[1]),
                              static_cast<float>(s[2]));
    }
    if (options.offset) {
        const std::vector<double>& o = *options.offset;
        m.settings().setOffset(o[0], o[1], o[2]);
    }
    if (options.sampleRate) {
        m.settings().setSampleRate(*options.sampleRate);
    }
    // --predict is for this run: the stored setting is put back on every way out, as the
    // plug-in saves its settings when it unloads.
    struct RestoreCompensation {
        Mediator& m;
        const int32_t stored;
        ~RestoreCompensation() { m.settings().setLatencyCompensation(stored); }
    } restoreCompensation{m, m.settings().latencyCompensation()};
    if (options.predict) {
        m.settings().setLatencyCompensation(*options.predict);
    }
    // Declared after restoreCompensation, so it is destroyed first on every return.
    DemoController controller;
    if (!options.controllerFile.empty()) {
        std::string why;
        bool badFile = false;
        if (!controller.attach(m, options.controllerFile, &why, &badFile)) {
            // A file the controller reports as malformed is a bad option, exit status 2; any other
            // attach failure is a session failure.
            return badFile ? badOption("--controller: " + why) : fail("--controller: " + why);
        }
    }
    // What the controller's moves add to the offset is reported against this.
    const std::array<double, 3> offsetBefore = m.settings().offset();

    // The host callbacks that pace the direct mode; unloading the plug-in removes them.
    MStatus status;
    const MCallbackId timerId =
        MTimerMessage::addTimerCallback(kTimerPeriodSeconds, TimerCB, nullptr, &status);
    if (!status) {
        return fail("cannot register the timer callback");
    }
    orra::plugin::hostCallbackIds.push_back(timerId);
    // If this registration fails, the timer's id is already recorded and still removed when the
    // plug-in unloads.
    const MCallbackId eventId =
        MEventMessage::addEventCallback("timeChanged", EventCB, nullptr, &status);
    if (!status) {
        return fail("cannot register the timeChanged callback");
    }
    orra::plugin::hostCallbackIds.push_back(eventId);

    // Frames for the take plus a one-second margin, rounded up; at a scene rate of 24 frames a
    // second with --record 2, that is ceil(24 × 3) = 72.
    const double takeFrames = std::ceil(Mediator::sceneFrameRate(options.fps.unit) *
                                        (options.recordSeconds + kRangeMarginSeconds));
    MAnimControl::setMinTime(MTime(1.0, options.fps.unit));
    // The range runs from frame 1 to at least 120: the 72 above gives max(120, 73) = 120, while
    // 120 fps with --record 2 gives 1 + 360 = 361.
    MAnimControl::setMaxTime(MTime(std::max(120.0, 1.0 + takeFrames), options.fps.unit));
    // Playback starts at frame 1, where every take begins.
    MAnimControl::setCurrentTime(MTime(1.0, options.fps.unit));

    // Going live as the connection panel does; with mocap channels the capture server feeds
    // the host's device client, which sets the camera at every pump.
    standin::DeviceInfo device;
    std::string deviceName;
    if (options.mocapChannels) {
        // The device client is installed before goLive, and resources.deviceClient is set at once
        // so teardown removes it after any later failure.
        standin::setDeviceClient(&standin::hostDeviceClient());
        resources.deviceClient = true;
        (void)m.liveMode().setUseMocapChannels(true);
    }
    if (m.liveMode().goLive() != 0) {
        return fail("cannot go live");
    }
    if (options.mocapChannels) {
        deviceName = m.captureServerNames().deviceName;
        // The host's callbacks finish going live once the capture server listens.
        for (int i = 0; i < kStartPolls && m.liveMode().state() == LiveMode::State::Starting; ++i) {
            standin::runFor(kStartPollSeconds);
        }
        if (m.liveMode().state() != LiveMode::State::Live) {
            return fail("cannot start the capture server");
        }
        // Live alone is not enough: the host must know the device, and the device must be
        // connected to the capture server.
        if (!standin::deviceInfo(deviceName, &device) || !device.connected) {
            return fail("the host's device client could not reach the capture server \"" +
                        std::string(m.captureServerNames().serverName) + "\"");
        }
    }
    // The live phase: the host runs its callbacks for --seconds before the first take.
    standin::runFor(options.liveSeconds);

    // An explicit --takes-dir wins; otherwise "takes", relative to the working folder, is used
    // only when TakeArchive has no default folder.
    if (!options.takesDir.empty()) {
        m.setTakesFolder(options.takesDir);
    } else if (TakeArchive::defaultFolder().empty()) {
        m.setTakesFolder("takes");
    }
    std::vector<TakeEntry> takes;
    for (int t = 0; t < options.takes; ++t) {
        // Each take again from the first frame, as an operator retakes a shot.
        if (t > 0) {
            // The first take already starts at frame 1 from the setup above.
            MAnimControl::setCurrentTime(MTime(1.0, options.fps.unit));
        }
        if (m.startRecording() != 0) {
            return fail("cannot start recording");
        }
        standin::runFor(options.recordSeconds);
        if (m.stopRecording() != 0) {
            return fail("cannot stop recording");
        }
        // Only takes with a number above 0 are listed in the summary.
        if (m.lastTake().number > 0) {
            takes.push_back(m.lastTake());
        }
    }
    if (options.mocapChannels) {
        const bool known = standin::deviceInfo(deviceName, &device);
        (void)m.liveMode().leaveLive();
        // The device's values come from frames, or from the applied pose resent while none
        // arrive: only the take tells that values reached the host.
        if (!known || !device.connected || device.takeSamples == 0) {
            return fail("the host's device client recorded no take from the capture server");
        }
    } else if (m.directUpdateCounts().framesDrained == 0) {
        return fail("no frame arrived from the tracking server at " + server);
    }

    // The curves as left by the last take; the samples CSV likewise uses the last take.
    const std::vector<KeyRow> keys = bakedKeys(transform, shape, m);
    if (keysFile.is_open()) {
        keysFile << "frame,mocapFrame,translateX,translateY,translateZ,rotateX,rotateY,rotateZ,"
                    "focalLength\n";
        for (const KeyRow& row : keys) {
            keysFile << row.frame << ',' << row.mocapFrame;
            for (int a = 0; a < kKeyedAttributeCount; ++a) {
                // A curve without a key at that frame leaves its field empty rather than writing
                // 0.
                keysFile << ',' << (row.present[a] ? number(row.values[a]) : std::string());
            }
            keysFile << '\n';
        }
        // Flushing before the check makes a failed write show in the stream state while the run
        // can still report it.
        keysFile.flush();
        if (!keysFile) {
            return fail("cannot write " + options.keysCsv);
        }
    }
    if (samplesFile.is_open()) {
        samplesFile << "mocapFrame,x,y,z,rx,ry,rz,focalLength\n";
        for (const RecordedSample& s : m.take().samples) {
            samplesFile << s.mocapFrame << ',' << number(s.x) << ',' << number(s.y) << ','
                        << number(s.z) << ',' << number(s.rx) << ',' << number(s.ry) << ','
                        << number(s.rz) << ',' << number(s.focalLength) << '\n';
        }
        samplesFile.flush();
        if (!samplesFile) {
            return fail("cannot write " + options.samplesCsv);
        }
    }

    // Starts as the bare id and takes the name of a listed body with the same id, if there is one.
    std::string bodyName = "(id " + std::to_string(m.settings().pose().rigidBodyId) + ")";
    for (const std::string& name : m.tracking().rigidBodyNames()) {
        if (m.tracking().rigidBodyId(name) == m.settings().pose().rigidBodyId) {
            bodyName = name + " (id " + std::to_string(m.settings().pose().rigidBodyId) + ")";
        }
    }
    std::printf("Lumis Orra demo\n");
    std::printf("  server           %s \"%s\"%s, %s\n", server.c_str(),
                m.tracking().snapshot().application.c_str(),
                embedded ? " (embedded simulator)" : "", options.unicast ? "unicast" : "multicast");
    std::printf("  stream           %s Hz, %s mm per unit\n",
                number(m.tracking().snapshot().frameRate, 6).c_str(),
                number(m.tracking().snapshot().unitsToMillimeters, 6).c_str());
    std::printf("  rigid body       %s of %zu listed\n", bodyName.c_str(),
                m.tracking().rigidBodyNames().size());
    std::printf("  session          %s s live, then %s of %s s at %s fps\n",
                number(options.liveSeconds, 6).c_str(),
                options.takes == 1 ? "a take" : (std::to_string(options.takes) + " takes").c_str(),
                number(options.recordSeconds, 6).c_str(), options.fps.name.c_str());
    // Counts the curves that have a key in at least one row.
    int curves = 0;
    for (int a = 0; a < kKeyedAttributeCount; ++a) {
        bool keyed = false;
        for (const KeyRow& row : keys) {
            keyed = keyed || row.present[a];
        }
        curves += keyed ? 1 : 0;
    }
    if (options.mocapChannels) {
        std::printf("  device           %s on capture server \"%s\", %zu data replies\n",
                    deviceName.c_str(), device.serverName.c_str(), device.dataReplies);
        std::printf("  samples          %zu recorded by the host at %s Hz\n", device.takeSamples,
                    number(device.recordRate, 6).c_str());
    } else {
        std::printf("  frames received  %llu\n",
                    static_cast<unsigned long long>(m.directUpdateCounts().framesDrained));
        std::printf("  camera updates   %llu\n",
                    static_cast<unsigned long long>(m.directUpdateCounts().cameraUpdates));
        std::printf("  samples          %zu\n", m.take().samples.size());
        // The frames of the last 5 seconds that set the camera.
        const LatencySummary latency = m.latency().summary(LatencyMonitor::now());
        std::printf("  latency          %s", LatencyMonitor::describe(latency).c_str());
        // The lead is printed whenever compensation is not off, whether it is a fixed number of ms
        // or automatic.
        if (m.settings().latencyCompensation() != SessionSettings::kCompensationOff) {
            std::printf("; shown %.1f ms ahead", m.compensationAheadMs());
        }
        std::printf("\n");
    }
    std::printf("  keys written     %zu scene frames on %d curves\n", keys.size(), curves);
    if (!keys.empty()) {
        std::printf("  first key        %s\n", describeKey(keys.front()).c_str());
        std::printf("  last key         %s\n", describeKey(keys.back()).c_str());
    }
    if (!options.controllerFile.empty()) {
        const std::array<double, 3> offsetAfter = m.settings().offset();
        std::printf("  controller       %s moved the offset by (%s, %s, %s) cm\n",
                    controller.deviceName().c_str(),
                    fixed(offsetAfter[0] - offsetBefore[0]).c_str(),
                    fixed(offsetAfter[1] - offsetBefore[1]).c_str(),
                    fixed(offsetAfter[2] - offsetBefore[2]).c_str());
    }
    const std::vector<std::string> warnings = warningLines();
    if (warnings.empty()) {
        std::printf("  warnings         none\n");
    }
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // The first line carries the label; later lines are indented to the same column.
        std::printf("  %s %s\n", i == 0 ? "warnings        " : "                ",
                    warnings[i].c_str());
    }
    // The folder is shown only when at least one take was listed.
    if (!takes.empty()) {
        std::printf("  takes folder     %s\n", m.takesFolder().c_str());
    }
    for (const TakeEntry& take : takes) {
        // %-11d pads the take number to eleven characters so the rows line up with the labels; a
        // missing timecode prints as "none".
        std::printf("  take %-11d %s, frames %d-%d, timecode %s-%s, %llu samples, %llu keys\n",
                    take.number, take.result.c_str(), take.firstFrame, take.lastFrame,
                    take.firstTimecode.empty() ? "none" : take.firstTimecode.c_str(),
                    take.lastTimecode.empty() ? "none" : take.lastTimecode.c_str(),
                    static_cast<unsigned long long>(take.samples),
                    static_cast<unsigned long long>(take.keys));
    }
    if (!options.keysCsv.empty()) {
        std::printf("  keys csv         %s\n", options.keysCsv.c_str());
    }
    if (!options.samplesCsv.empty()) {
        std::printf("  samples csv      %s\n", options.samplesCsv.c_str());
    }
    // After this return, the destructors restore the compensation, leave live, disconnect, stop
    // the simulator and unload the plug-in.
    return 0;
}

}  // namespace orra::demo
