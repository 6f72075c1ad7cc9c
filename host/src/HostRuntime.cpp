#include <standin/HostRuntime.h>

#include <maya/MAnimControl.h>
#include <maya/MArgList.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>

#include "CaptureDeviceClient.h"
#include "HostState.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace standin {

using detail::addOutput;
using detail::CallbackEntry;
using detail::HostState;
using detail::Lock;
using detail::Node;
using detail::NodeKind;
using detail::ObjectAccess;
using detail::state;

namespace {

// A timer never fires more often than this, so a tiny period cannot stall the pump.
constexpr double kMinimumTimerPeriod = 0.001;

using EntryPoint = MStatus (*)(MObject);

// Empties the scene and puts the default cameras back; the caller holds the lock.
void newSceneLocked() {
    state().scene.clear();
    state().scene.addDefaultCameras();
}

// A null parent means the scene root: id 0 with ok true. Any other parent must be a live
// transform; otherwise ok is false and the caller creates nothing.
std::uint64_t parentIdLocked(const MObject& parent, bool* ok) {
    *ok = true;
    if (parent.isNull()) {
        return 0;
    }
    Node* node = state().scene.find(parent);
    *ok = node != nullptr && node->kind == NodeKind::Transform;
    return *ok ? node->id : 0;
}

// A period of zero or less becomes 0.001 s, so a timer registered with period 0 fires at most once
// per millisecond of clock.
double timerPeriod(const CallbackEntry& entry) {
    return std::max(entry.period, kMinimumTimerPeriod);
}

// Due time of the timer's nextCall-th firing, counted from its start. For example, start 2.0,
// period 0.5 and nextCall 3 give 3.5. Counting from start rather than from the last firing keeps
// rounding errors from adding up.
double timerDue(const CallbackEntry& entry) {
    return entry.start + static_cast<double>(entry.nextCall) * timerPeriod(entry);
}

// The earliest pending event at or before limit: a timer (its id) or a playback step (id 0).
bool nextDueLocked(double limit, double* at, MCallbackId* id) {
    HostState& host = state();
    bool found = false;
    // Playback takes the slot first, and a timer replaces it only when it is strictly earlier. A
    // tie therefore goes to the playback step, and among timers due at the same time the one
    // earlier in the list wins.
    if (host.playing && detail::nextFrameDueLocked() <= limit) {
        *at = detail::nextFrameDueLocked();
        *id = 0;
        found = true;
    }
    for (const CallbackEntry& entry : host.callbacks) {
        // A timer inside its own call is skipped, so a nested pump started from that call never
        // re-enters it.
        if (!entry.timer || entry.running) {
            continue;
        }
        const double due = timerDue(entry);
        if (due <= limit && (!found || due < *at)) {
            *at = due;
            *id = entry.id;
            found = true;
        }
    }
    return found;
}

// One frame on from time, looping over the range as the host's default looping does.
double nextFrameLocked(double time) {
    HostState& host = state();
    const MTime::Unit unit = host.uiUnit;
    const double next = time + 1.0;
    // The check comes after adding, so the last frame is still played. With the range 1 to 120,
    // 120 steps to 1, and 119.5 also steps to 1 because 120.5 lies past the end.
    return next > host.maxTime.as(unit) ? host.minTime.as(unit) : next;
}

// Moves current time on by one frame, or in RealTime mode by every frame owed, then evaluates
// curves and fires timeChanged. at is when the step fell due; limit bounds how far the clock is
// read.
void playbackStep(double at, double limit) {
    HostState& host = state();
    {
        Lock lock(host.mutex);
        // Checked again because the lock was released after this step was chosen.
        if (!host.playing) {
            return;
        }
        // The clock never moves back; under advance() it jumps forward to the step's due time.
        host.clock = std::max(host.clock, at);
        const double rate = standin::unitsPerSecond(host.uiUnit);
        std::uint64_t frames = 1;
        if (host.playbackSpeed == PlaybackSpeed::RealTime) {
            // Frames whose time has come; a slow step before this one makes it more than one.
            const double now = std::min(detail::nowLocked(), limit);
            // now is clamped to limit, so frames past the pump's limit are never counted. For
            // example, at 24 fps with playStart 0, framesPlayed 4 and now 0.3 s, due is floor(7.2)
            // = 7, which is above 5, so 3 frames are stepped at once. The 1e-9 keeps a product
            // that lands just below a whole frame from losing it.
            const double due = std::floor((now - host.playStart) * rate + 1e-9);
            if (due > static_cast<double>(host.framesPlayed + 1)) {
                frames = static_cast<std::uint64_t>(due) - host.framesPlayed;
            }
        }
        const MTime::Unit unit = host.uiUnit;
        double time = host.currentTime.as(unit);
        for (std::uint64_t i = 0; i < frames; ++i) {
            time = nextFrameLocked(time);
        }
        host.currentTime = MTime(time, unit);
        host.framesPlayed += frames;
        // Curves are applied while the lock is still held, so timeChanged listeners already read
        // the new attribute values.
        detail::evaluateCurvesLocked();
    }
    // Fired without the lock so that callbacks can call back into the host.
    detail::fireEvent("timeChanged");
    Lock lock(host.mutex);
    if (host.playing && host.playbackSpeed == PlaybackSpeed::EveryFrame) {
        // A step that overran its frame is followed at once by the next one.
        const double now = detail::nowLocked();
        if (detail::nextFrameDueLocked() < now) {
            // Rebases the schedule so that nextFrameDueLocked() equals now. For example, with
            // framesPlayed 10 at 24 fps, playStart becomes now - 11/24. Frames lost to the overrun
            // are not caught up in a burst; each later frame comes a full frame after the one
            // before.
            host.playStart = now - static_cast<double>(host.framesPlayed + 1) /
                                       standin::unitsPerSecond(host.uiUnit);
        }
    }
}

// Calls one timer and schedules its next firing. The entry is copied out so its function runs with
// the lock released. The list is searched again by id afterwards, because the call may add or
// remove callbacks.
void timerStep(double at, MCallbackId id) {
    HostState& host = state();
    CallbackEntry entry;
    float elapsed = 0.0f;
    double began = 0.0;
    {
        Lock lock(host.mutex);
        auto it = std::find_if(host.callbacks.begin(), host.callbacks.end(),
                               [id](const CallbackEntry& e) { return e.id == id; });
        if (it == host.callbacks.end()) {
            return;
        }
        host.clock = std::max(host.clock, at);
        began = detail::nowLocked();
        // elapsed is the clock time since the previous call began, passed as the function's first
        // argument. The previous call's duration is the second argument.
        elapsed = static_cast<float>(began - it->lastCall);
        it->lastCall = began;
        // While running is set, nextDueLocked will not choose this timer again.
        it->running = true;
        entry = *it;
    }
    entry.timerFunction(elapsed, static_cast<float>(entry.lastDuration), entry.clientData);
    Lock lock(host.mutex);
    const double ended = detail::nowLocked();
    // If the function unregistered its own timer, no entry matches and nothing is rescheduled.
    for (CallbackEntry& current : host.callbacks) {
        if (current.id != id) {
            continue;
        }
        const double period = timerPeriod(current);
        current.running = false;
        current.lastDuration = ended - began;
        // The next firing after the call ended; a call that took more than half the period
        // gives up the one after it too.
        std::uint64_t next = current.nextCall + 1;
        // For example, take start 0, period 1, nextCall 2 and a call that ends at 4.3. next is 3,
        // but passed is 5, so the firings at 3 and 4 that went by are skipped. The 2.3 s duration
        // exceeds half the period, so nextCall becomes 6, due at 6.0.
        const double passed = std::floor((ended - current.start) / period) + 1.0;
        if (passed > static_cast<double>(next)) {
            next = static_cast<std::uint64_t>(passed);
        }
        if (current.lastDuration > period / 2.0) {
            ++next;
        }
        current.nextCall = next;
    }
}

}  // namespace

namespace detail {

// Lets the device client refresh its values. The pointer is read under the lock, but evaluate() is
// called outside it. An exception becomes an error line instead of stopping the pump.
void evaluateDevices() {
    DeviceClient* client = nullptr;
    {
        Lock lock(state().mutex);
        client = state().deviceClient;
    }
    if (client == nullptr) {
        return;
    }
    try {
        client->evaluate();
    } catch (const std::exception& e) {
        addOutput(OutputKind::Error, std::string("Device evaluation failed: ") + e.what());
    } catch (...) {
        addOutput(OutputKind::Error, "Device evaluation failed.");
    }
}

}  // namespace detail

namespace {

// Runs the scripts queued for idle time so far (not those they queue).
void runIdleScripts() {
    std::deque<detail::IdleCommand> queued;
    {
        Lock lock(state().mutex);
        // Swapping the queue out lets running scripts queue more idle work, which waits for the
        // next call. A script that requeues itself therefore cannot keep this loop going.
        queued.swap(state().idle);
    }
    for (const detail::IdleCommand& command : queued) {
        (void)detail::executeScript(command.text, command.displayEnabled, false, true);
    }
}

// Fires every event due up to limit in time order, with the idle scripts before and after each.
// Under advance() the clock then stands at limit at least.
void pumpTo(double limit) {
    runIdleScripts();
    detail::evaluateDevices();
    while (true) {
        double at = 0.0;
        MCallbackId id = 0;
        {
            Lock lock(state().mutex);
            if (!nextDueLocked(limit, &at, &id)) {
                // In real time the clock follows the wall clock through nowLocked(), so it is not
                // pushed ahead to limit.
                if (!state().realTime) {
                    state().clock = std::max(state().clock, limit);
                }
                return;
            }
        }
        // Id 0 is the playback step as reported by nextDueLocked.
        if (id == 0) {
            playbackStep(at, limit);
        } else {
            timerStep(at, id);
            // Devices are refreshed after each timer; after a playback step, the timeChanged event
            // has already refreshed them.
            detail::evaluateDevices();
        }
        runIdleScripts();
    }
}

// True when code lies in the loaded object whose base address is libraryBase, as reported by
// dladdr in dli_fbase. Null code never counts.
bool inLibrary(const void* code, const void* libraryBase) {
    Dl_info info{};
    return code != nullptr && dladdr(code, &info) != 0 && info.dli_fbase == libraryBase;
}

// The file name up to its first dot, so "lib/tracker.so.2" gives "tracker". A path without a slash
// is used whole, since npos + 1 wraps to 0.
std::string pluginNameOf(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A null error pointer discards the text.
void setError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

namespace detail {

// Finds the command's creator, builds an instance outside the lock, runs doIt and deletes it, so
// each call gets a fresh command object.
MStatus runCommandWithArgs(const std::string& name, const MArgList& args) {
    MCreatorFunction creator = nullptr;
    {
        Lock lock(state().mutex);
        // The loop does not stop at a match, so if two entries share a name, the later one in the
        // list is run.
        for (const CommandEntry& command : state().commands) {
            if (command.name == name) {
                creator = command.creator;
            }
        }
    }
    if (creator == nullptr) {
        addOutput(OutputKind::Error, "Cannot find procedure \"" + name + "\".");
        return MStatus::kNotFound;
    }
    MPxCommand* command = static_cast<MPxCommand*>(creator());
    if (command == nullptr) {
        addOutput(OutputKind::Error, "Command \"" + name + "\" could not be created.");
        return MStatus::kFailure;
    }
    MStatus status;
    try {
        status = command->doIt(args);
    } catch (const std::exception& e) {
        // The host survives a command that throws, and says so.
        addOutput(OutputKind::Error, "Command \"" + name + "\" threw: " + e.what());
        status = MStatus::kFailure;
    } catch (...) {
        addOutput(OutputKind::Error, "Command \"" + name + "\" threw an unknown exception.");
        status = MStatus::kFailure;
    }
    // Reached on every path after creation, including a throwing doIt, since both catch blocks
    // fall through to here.
    delete command;
    return status;
}

}  // namespace detail

// ---- Reset and scene ---------------------------------------------------------------------------

void resetHost() {
    // The device client takes the host's lock inside its own, so it goes first.
    detail::captureDeviceClient().reset();
    HostState& host = state();
    Lock lock(host.mutex);
    newSceneLocked();
    // Time goes back to film rate, at frame 1 of a 1 to 120 range, stopped, in RealTime mode with
    // the virtual clock at 0.
    host.uiUnit = MTime::kFilm;
    host.currentTime = MTime(1.0, MTime::kFilm);
    host.minTime = MTime(1.0, MTime::kFilm);
    host.maxTime = MTime(120.0, MTime::kFilm);
    host.playing = false;
    host.playStart = 0.0;
    host.framesPlayed = 0;
    host.playbackSpeed = PlaybackSpeed::RealTime;
    host.clock = 0.0;
    host.realBase = 0.0;
    host.realStart = std::chrono::steady_clock::now();
    // Callbacks, idle scripts, output, scripts and variables are cleared, but loaded plug-ins and
    // their commands and menus are kept.
    host.callbacks.clear();
    host.idle.clear();
    host.output.clear();
    host.scripts.clear();
    host.variables.clear();
    detail::addDefaultVariables(host);
    host.docked.clear();
    host.layouts.clear();
    host.layoutCount = 0;
    host.dockCount = 0;
    host.lookThrough.clear();
    host.deviceClient = nullptr;
    host.failures.clear();
}

void newScene() {
    Lock lock(state().mutex);
    newSceneLocked();
}

// A group is a transform with no shape, under the same rules as createTransform.
MObject createGroup(const std::string& name, const MObject& parent) {
    return createTransform(name, parent);
}

// Gives a null MObject when the parent is not a live transform, the name is empty or a sibling
// already has the name.
MObject createTransform(const std::string& name, const MObject& parent) {
    Lock lock(state().mutex);
    bool ok = false;
    const std::uint64_t parentId = parentIdLocked(parent, &ok);
    Node* node = ok ? state().scene.addDagNode(NodeKind::Transform, name, parentId) : nullptr;
    return node != nullptr ? detail::objectOf(*node) : MObject();
}

MObject createCamera(const std::string& transformName, const std::string& shapeName,
                     const MObject& parent) {
    HostState& host = state();
    Lock lock(host.mutex);
    bool ok = false;
    const std::uint64_t parentId = parentIdLocked(parent, &ok);
    Node* transform =
        ok ? host.scene.addDagNode(NodeKind::Transform, transformName, parentId) : nullptr;
    if (transform == nullptr) {
        return MObject();
    }
    const std::uint64_t transformId = transform->id;
    Node* shape = host.scene.addDagNode(NodeKind::Camera, shapeName, transformId);
    // The shape can fail here only on an empty name, since the new transform has no children yet.
    // The transform is removed again so no half-made camera is left.
    if (shape == nullptr) {
        host.scene.remove(transformId);
        return MObject();
    }
    return detail::objectOf(*shape);
}

MObject findNode(const std::string& name) {
    HostState& host = state();
    Lock lock(host.mutex);
    const std::vector<std::uint64_t> found = host.scene.match(name);
    // Only a unique match is returned. A name that matches no node, or several, gives a null
    // MObject; a plain name shared by children of two parents is ambiguous.
    return found.size() == 1 ? detail::objectOf(*host.scene.find(found[0])) : MObject();
}

std::string nodeName(const MObject& node) {
    Lock lock(state().mutex);
    Node* found = state().scene.find(node);
    return found != nullptr ? found->name : std::string();
}

bool nodeExists(const MObject& node) {
    Lock lock(state().mutex);
    return state().scene.find(node) != nullptr;
}

bool deleteNode(const MObject& node) {
    Lock lock(state().mutex);
    Node* found = state().scene.find(node);
    if (found == nullptr) {
        return false;
    }
    state().scene.remove(found->id);
    return true;
}

bool getAttribute(const MObject& node, const std::string& attribute, double* value) {
    Lock lock(state().mutex);
    Node* found = state().scene.find(node);
    // Only attributes the node already has can be read; nothing is added, so an unknown name gives
    // false.
    if (found == nullptr || found->attributes.count(attribute) == 0) {
        return false;
    }
    *value = found->attributes[attribute];
    return true;
}

bool setAttribute(const MObject& node, const std::string& attribute, double value) {
    Lock lock(state().mutex);
    Node* found = state().scene.find(node);
    // As in getAttribute, an attribute is never created by setting it.
    if (found == nullptr || found->attributes.count(attribute) == 0) {
        return false;
    }
    found->attributes[attribute] = value;
    return true;
}

bool curveKeys(const MObject& node, const std::string& attribute, std::vector<CurveKey>* keys) {
    HostState& host = state();
    Lock lock(host.mutex);
    Node* found = host.scene.find(node);
    // drivenBy maps the attribute to the id of the curve driving it, and that curve's keys are
    // copied out.
    if (found == nullptr || found->drivenBy.count(attribute) == 0) {
        return false;
    }
    *keys = host.scene.find(found->drivenBy[attribute])->keys;
    return true;
}

// ---- Time --------------------------------------------------------------------------------------

double unitsPerSecond(MTime::Unit unit) {
    // Frames per second for each time unit; hours give 1/3600. Fractional NTSC rates use exact
    // ratios, for example 30000/1001 ≈ 29.97 for both 29.97 units.
    switch (unit) {
        case MTime::kHours:
            return 1.0 / 3600.0;
        case MTime::kMinutes:
            return 1.0 / 60.0;
        case MTime::kSeconds:
            return 1.0;
        case MTime::kMilliseconds:
            return 1000.0;
        case MTime::kGames:
            return 15.0;
        case MTime::kFilm:
            return 24.0;
        case MTime::kPALFrame:
            return 25.0;
        case MTime::kNTSCFrame:
            return 30.0;
        case MTime::kShowScan:
            return 48.0;
        case MTime::kPALField:
            return 50.0;
        case MTime::kNTSCField:
            return 60.0;
        case MTime::k2FPS:
            return 2.0;
        case MTime::k3FPS:
            return 3.0;
        case MTime::k4FPS:
            return 4.0;
        case MTime::k5FPS:
            return 5.0;
        case MTime::k6FPS:
            return 6.0;
        case MTime::k8FPS:
            return 8.0;
        case MTime::k10FPS:
            return 10.0;
        case MTime::k12FPS:
            return 12.0;
        case MTime::k16FPS:
            return 16.0;
        case MTime::k20FPS:
            return 20.0;
        case MTime::k40FPS:
            return 40.0;
        case MTime::k75FPS:
            return 75.0;
        case MTime::k80FPS:
            return 80.0;
        case MTime::k100FPS:
            return 100.0;
        case MTime::k120FPS:
            return 120.0;
        case MTime::k125FPS:
            return 125.0;
        case MTime::k250FPS:
            return 250.0;
        case MTime::k500FPS:
            return 500.0;
        case MTime::k1000FPS:
            return 1000.0;
        case MTime::k1200FPS:
            return 1200.0;
        case MTime::k1500FPS:
            return 1500.0;
        case MTime::k2000FPS:
            return 2000.0;
        case MTime::k3000FPS:
            return 3000.0;
        case MTime::k6000FPS:
            return 6000.0;
        case MTime::k23_976FPS:
            return 24000.0 / 1001.0;
        case MTime::k29_97FPS:
        case MTime::k29_97DF:
            return 30000.0 / 1001.0;
        case MTime::k47_952FPS:
            return 48000.0 / 1001.0;
        case MTime::k59_94FPS:
            return 60000.0 / 1001.0;
        case MTime::k44100FPS:
            return 44100.0;
        case MTime::k48000FPS:
            return 48000.0;
        case MTime::k150FPS:
            return 150.0;
        case MTime::k200FPS:
            return 200.0;
        case MTime::k240FPS:
            return 240.0;
        case MTime::k300FPS:
            return 300.0;
        case MTime::k375FPS:
            return 375.0;
        case MTime::k400FPS:
            return 400.0;
        case MTime::k600FPS:
            return 600.0;
        case MTime::k750FPS:
            return 750.0;
        // Units with no fixed rate fall through to 0.
        case MTime::kInvalid:
        case MTime::kUserDef:
        case MTime::kLast:
            break;
    }
    return 0.0;
}

MStatus setPlaybackRange(double minTime, double maxTime) {
    HostState& host = state();
    Lock lock(host.mutex);
    // Limits are in the current UI unit, and equal limits are accepted. A rejected range leaves
    // the old one in place, and the current time is not touched.
    if (!std::isfinite(minTime) || !std::isfinite(maxTime) || minTime > maxTime) {
        return MStatus::kInvalidParameter;
    }
    host.minTime = MTime(minTime, host.uiUnit);
    host.maxTime = MTime(maxTime, host.uiUnit);
    return MStatus::kSuccess;
}

void setPlaybackSpeed(PlaybackSpeed speed) {
    Lock lock(state().mutex);
    state().playbackSpeed = speed;
}

PlaybackSpeed playbackSpeed() {
    Lock lock(state().mutex);
    return state().playbackSpeed;
}

double clock() {
    Lock lock(state().mutex);
    // In real-time mode, reading the clock also moves it on to the wall clock.
    return detail::nowLocked();
}

void advance(double seconds) {
    // Runs everything due in the next seconds of clock. Zero fires only what is already due;
    // negative or non-finite values do nothing.
    if (!detail::onMainThread("advance") || !std::isfinite(seconds) || seconds < 0.0) {
        return;
    }
    pumpTo(clock() + seconds);
}

// Runs the pump against the wall clock. Virtual time is tied to steady_clock, with realBase the
// virtual time at realStart, and between events the thread sleeps until the next one is due. A
// nested call from a callback keeps the outer mapping and leaves real-time mode on.
void runFor(double seconds) {
    if (!detail::onMainThread("runFor") || !std::isfinite(seconds) || seconds < 0.0) {
        return;
    }
    HostState& host = state();
    double end = 0.0;
    bool nested = false;
    {
        Lock lock(host.mutex);
        nested = host.realTime;
        if (!nested) {
            host.realTime = true;
            host.realStart = std::chrono::steady_clock::now();
            host.realBase = host.clock;
        }
        end = detail::nowLocked() + seconds;
    }
    while (true) {
        double limit = end;
        {
            Lock lock(host.mutex);
            // Never pump past wall-clock now or past end.
            limit = std::min(detail::nowLocked(), end);
        }
        pumpTo(limit);
        if (limit >= end) {
            break;
        }
        double next = end;
        {
            Lock lock(host.mutex);
            double at = 0.0;
            MCallbackId id = 0;
            if (nextDueLocked(end, &at, &id)) {
                next = at;
            }
        }
        std::chrono::steady_clock::time_point wake;
        {
            Lock lock(host.mutex);
            // Virtual time next maps to wall time realStart + (next - realBase). For example,
            // realBase 10 and next 10.5 wake half a second after realStart. A time already past
            // returns at once.
            wake = host.realStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(next - host.realBase));
        }
        std::this_thread::sleep_until(wake);
    }
    Lock lock(host.mutex);
    if (!nested) {
        host.realTime = false;
    }
    // The clock ends at end or later, even when the pump stopped short of it.
    host.clock = std::max(host.clock, end);
}

// Represents work that takes time without firing anything. In virtual time the clock jumps by
// seconds, so a timer's lastDuration includes it; in real time the thread sleeps.
void spend(double seconds) {
    if (!detail::onMainThread("spend") || !std::isfinite(seconds) || seconds <= 0.0) {
        return;
    }
    bool realTime = false;
    {
        Lock lock(state().mutex);
        realTime = state().realTime;
        if (!realTime) {
            state().clock += seconds;
        }
    }
    if (realTime) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

// ---- Output ------------------------------------------------------------------------------------

std::vector<OutputLine> outputLines() {
    Lock lock(state().mutex);
    return state().output;
}

void clearOutput() {
    Lock lock(state().mutex);
    state().output.clear();
}

void setOutputEcho(bool echo) {
    Lock lock(state().mutex);
    state().echo = echo;
}

// ---- Scripts -----------------------------------------------------------------------------------

std::vector<ScriptRecord> scripts() {
    Lock lock(state().mutex);
    return state().scripts;
}

void clearScripts() {
    Lock lock(state().mutex);
    state().scripts.clear();
}

MStatus runScript(const std::string& text) {
    return MGlobal::executeCommand(text.c_str());
}

// Unset variables give false and leave value untouched.
bool scriptVariable(const std::string& name, std::string* value) {
    Lock lock(state().mutex);
    auto it = state().variables.find(name);
    if (it == state().variables.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

std::vector<DockRecord> dockedControls() {
    Lock lock(state().mutex);
    return state().docked;
}

std::string lookThroughCamera() {
    Lock lock(state().mutex);
    return state().lookThrough;
}

void setDeviceClient(DeviceClient* client) {
    Lock lock(state().mutex);
    state().deviceClient = client;
}

// ---- Plug-ins ----------------------------------------------------------------------------------

MStatus loadPlugin(const std::string& path, std::string* error) {
    if (!detail::onMainThread("loadPlugin")) {
        setError(error, "plug-ins are loaded on the main thread");
        return MStatus::kFailure;
    }
    HostState& host = state();
    // This name is what duplicates are checked against and what unloadPlugin takes.
    const std::string name = pluginNameOf(path);
    {
        Lock lock(host.mutex);
        if (isPluginLoaded(name)) {
            setError(error, "plug-in \"" + name + "\" is already loaded");
            return MStatus::kFailure;
        }
    }
    // RTLD_NOW resolves every symbol now, so a missing one fails here. RTLD_LOCAL keeps the
    // plug-in's symbols out of later lookups by other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        setError(error, reason != nullptr ? reason : "dlopen failed");
        addOutput(OutputKind::Error, "Unable to load plug-in \"" + path +
                                         "\": " + (reason != nullptr ? reason : "dlopen failed"));
        return MStatus::kFailure;
    }
    auto initialize = reinterpret_cast<EntryPoint>(dlsym(handle, "initializePlugin"));
    auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(handle, "uninitializePlugin"));
    // Both entry points are required at load, since unloadPlugin looks up uninitializePlugin again
    // and calls it.
    if (initialize == nullptr || uninitialize == nullptr) {
        dlclose(handle);
        setError(error, "no initializePlugin/uninitializePlugin in " + path);
        addOutput(OutputKind::Error, "\"" + path + "\" is not a plug-in: entry points missing.");
        return MStatus::kFailure;
    }
    std::uint64_t id = 0;
    {
        Lock lock(host.mutex);
        // The plug-in is listed before initializePlugin runs. What it registers during that call
        // can then be tagged with this id, which is also the id inside the MObject it receives.
        id = host.nextPluginId++;
        host.plugins.push_back({id, name, path, handle, "", ""});
    }
    const MStatus status = initialize(ObjectAccess::make(id, MFn::kPlugin));
    // MStatus converts to true on success.
    if (status) {
        return status;
    }
    {
        Lock lock(host.mutex);
        // The library goes away again: nothing it registered may stay behind.
        auto& commands = host.commands;
        commands.erase(std::remove_if(commands.begin(), commands.end(),
                                      [id](const auto& c) { return c.plugin == id; }),
                       commands.end());
        auto& menus = host.menus;
        menus.erase(std::remove_if(menus.begin(), menus.end(),
                                   [id](const auto& m) { return m.plugin == id; }),
                    menus.end());
        auto& plugins = host.plugins;
        plugins.erase(std::remove_if(plugins.begin(), plugins.end(),
                                     [id](const auto& p) { return p.id == id; }),
                      plugins.end());
    }
    dlclose(handle);
    setError(error, "initializePlugin failed: " + std::string(status.errorString().asChar()));
    addOutput(OutputKind::Error, "Plug-in \"" + name + "\" failed to initialize.");
    return status;
}

MStatus unloadPlugin(const std::string& name) {
    if (!detail::onMainThread("unloadPlugin")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    detail::PluginEntry plugin;
    {
        Lock lock(host.mutex);
        auto it = std::find_if(host.plugins.begin(), host.plugins.end(),
                               [&](const detail::PluginEntry& p) { return p.name == name; });
        if (it == host.plugins.end()) {
            return MStatus::kNotFound;
        }
        plugin = *it;
    }
    auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(plugin.handle, "uninitializePlugin"));
    const MStatus status = uninitialize(ObjectAccess::make(plugin.id, MFn::kPlugin));
    // If uninitializePlugin fails, the plug-in stays loaded with everything it registered.
    if (!status) {
        return status;
    }
    Dl_info info{};
    // Callbacks carry no plug-in id, so they are matched by code address. dli_fbase for
    // uninitializePlugin is the library's base, and any timer or event function inside that
    // library is dropped before dlclose.
    dladdr(reinterpret_cast<void*>(uninitialize), &info);
    {
        Lock lock(host.mutex);
        std::vector<CallbackEntry>& callbacks = host.callbacks;
        for (auto it = callbacks.begin(); it != callbacks.end();) {
            const void* code = it->timer ? reinterpret_cast<const void*>(it->timerFunction)
                                         : reinterpret_cast<const void*>(it->eventFunction);
            if (inLibrary(code, info.dli_fbase)) {
                addOutput(OutputKind::Warning, "Plug-in \"" + name + "\" left callback " +
                                                   std::to_string(it->id) +
                                                   " registered; it is removed.");
                it = callbacks.erase(it);
            } else {
                ++it;
            }
        }
        // Commands and menu items are tagged with the plug-in id, and each one left behind is
        // removed with a warning.
        for (auto it = host.commands.begin(); it != host.commands.end();) {
            if (it->plugin == plugin.id) {
                addOutput(OutputKind::Warning, "Plug-in \"" + name + "\" left command \"" +
                                                   it->name + "\" registered; it is removed.");
                it = host.commands.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = host.menus.begin(); it != host.menus.end();) {
            if (it->plugin == plugin.id) {
                addOutput(OutputKind::Warning, "Plug-in \"" + name + "\" left menu item \"" +
                                                   it->item.name + "\"; it is removed.");
                it = host.menus.erase(it);
            } else {
                ++it;
            }
        }
        host.plugins.erase(
            std::remove_if(host.plugins.begin(), host.plugins.end(),
                           [&](const detail::PluginEntry& p) { return p.id == plugin.id; }),
            host.plugins.end());
    }
    // Closed only after the tables hold no entry belonging to it.
    dlclose(plugin.handle);
    return status;
}

bool isPluginLoaded(const std::string& name) {
    Lock lock(state().mutex);
    return std::any_of(state().plugins.begin(), state().plugins.end(),
                       [&](const detail::PluginEntry& p) { return p.name == name; });
}

MStatus runCommand(const std::string& name) {
    if (!detail::onMainThread("runCommand")) {
        return MStatus::kFailure;
    }
    // Runs a registered command with an empty argument list.
    return detail::runCommandWithArgs(name, MArgList());
}

bool hasCommand(const std::string& name) {
    Lock lock(state().mutex);
    return std::any_of(state().commands.begin(), state().commands.end(),
                       [&](const detail::CommandEntry& c) { return c.name == name; });
}

std::vector<std::string> commandNames() {
    Lock lock(state().mutex);
    std::vector<std::string> names;
    for (const detail::CommandEntry& command : state().commands) {
        names.push_back(command.name);
    }
    return names;
}

std::vector<MenuItem> menuItems() {
    Lock lock(state().mutex);
    std::vector<MenuItem> items;
    for (const detail::MenuEntry& entry : state().menus) {
        items.push_back(entry.item);
    }
    return items;
}

void injectFailure(Failure failure, MStatus::MStatusCode code) {
    Lock lock(state().mutex);
    // A later injection of the same failure replaces its code, which stays in effect until
    // cleared.
    state().failures[failure] = code;
}

void clearInjectedFailures() {
    Lock lock(state().mutex);
    state().failures.clear();
}

// ---- Callbacks ---------------------------------------------------------------------------------

std::size_t callbackCount() {
    Lock lock(state().mutex);
    return state().callbacks.size();
}

std::size_t timerCallbackCount() {
    Lock lock(state().mutex);
    return static_cast<std::size_t>(std::count_if(state().callbacks.begin(),
                                                  state().callbacks.end(),
                                                  [](const CallbackEntry& e) { return e.timer; }));
}

std::size_t eventCallbackCount(const std::string& event) {
    Lock lock(state().mutex);
    return static_cast<std::size_t>(
        std::count_if(state().callbacks.begin(), state().callbacks.end(),
                      [&](const CallbackEntry& e) { return !e.timer && e.event == event; }));
}

}  // namespace standin
