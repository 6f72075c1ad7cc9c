#pragma once
// The stand-in host's state: one instance per process, in liborra_host.so, shared by the host
// programs and every loaded plug-in.

#include <maya/MArgList.h>
#include <maya/MDagPath.h>
#include <maya/MMessage.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MTime.h>
#include <maya/MTypes.h>
#include <standin/HostRuntime.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin::detail {

struct ObjectAccess {
    static MObject make(std::uint64_t id, MFn::Type type, std::uint32_t aux = 0) {
        MObject object;
        object.id_ = id;
        object.type_ = type;
        object.aux_ = aux;
        return object;
    }
    static std::uint64_t id(const MObject& object) { return object.id_; }
    static std::uint32_t aux(const MObject& object) { return object.aux_; }
    static MDagPath path(const MObject& node) {
        MDagPath path;
        path.node_ = node;
        return path;
    }
    static const MObject& node(const MDagPath& path) { return path.node_; }
    static const MObject& plugNode(const MPlug& plug) { return plug.node_; }
    static const MObject& plugAttribute(const MPlug& plug) { return plug.attribute_; }
};

bool typeIncludes(MFn::Type actual, MFn::Type wanted);

enum class NodeKind { Transform, Camera, AnimCurve };

struct Node {
    std::uint64_t id = 0;
    NodeKind kind = NodeKind::Transform;
    MFn::Type type = MFn::kTransform;
    std::string name;
    std::uint64_t parent = 0;  // 0: the world (DAG nodes) or none (curves)
    std::vector<std::uint64_t> children;
    std::map<std::string, double> attributes;
    std::map<std::string, std::uint64_t> drivenBy;  // attribute -> curve connected into it
    // Curves: the plug they drive and their keys, sorted by time.
    std::uint64_t drivesNode = 0;
    std::string drivesAttribute;
    std::vector<CurveKey> keys;
};

class Scene {
  public:
    void clear();
    // The four default cameras every new scene has.
    void addDefaultCameras();
    Node* find(std::uint64_t id);
    // The live node an object handle names (plug-in and attribute handles name none).
    Node* find(const MObject& object) {
        Node* node = find(ObjectAccess::id(object));
        return node != nullptr && node->type == object.apiType() ? node : nullptr;
    }
    // The live node of that kind an object handle names, or nullptr.
    Node* find(const MObject& object, NodeKind kind) {
        Node* node = find(object);
        return node != nullptr && node->kind == kind ? node : nullptr;
    }
    // nullptr when the parent is not a live transform or a sibling has the name.
    Node* addDagNode(NodeKind kind, const std::string& name, std::uint64_t parent);
    Node* addCurve(MFn::Type type, const std::string& name);
    void remove(std::uint64_t id);
    // DAG nodes breadth-first (siblings in creation order), or depth-first pre-order.
    std::vector<std::uint64_t> walk(bool breadthFirst) const;
    // Every node a name names, as the host resolves names: a full path ("|group|camera") names
    // the node at that path, a partial path ("group|camera") every node whose full path ends
    // with it, a short name every node of that name. DAG nodes breadth-first, then curves (by
    // short name only).
    std::vector<std::uint64_t> match(const std::string& name);
    std::vector<std::uint64_t> curves() const { return curveOrder_; }
    std::string fullPath(std::uint64_t id);
    std::string uniqueCurveName(const std::string& base);

  private:
    std::map<std::uint64_t, Node> nodes_;
    std::vector<std::uint64_t> roots_;
    std::vector<std::uint64_t> curveOrder_;
    // Ids are never reused, so a handle on a deleted node never reaches a new one.
    static std::uint64_t nextId_;
};

MObject objectOf(const Node& node);

struct CallbackEntry {
    MCallbackId id = 0;
    bool timer = false;
    double period = 0.0;
    MMessage::MElapsedTimeFunction timerFunction = nullptr;
    MMessage::MBasicFunction eventFunction = nullptr;
    std::string event;
    void* clientData = nullptr;
    double lastCall = 0.0;  // clock when the previous call began (or registration)
    // Calls fall due at start + n * period (counted, so no rounding builds up); nextCall is the
    // n of the next one. Firings missed while a call ran, and the one after a slow call, are
    // skipped by moving it on.
    double start = 0.0;
    std::uint64_t nextCall = 1;
    double lastDuration = 0.0;  // seconds the previous call took
    bool running = false;       // a call is in progress: a nested pump does not call it again
};

struct IdleCommand {
    std::string text;
    bool displayEnabled = false;
};

struct CommandEntry {
    std::string name;
    MCreatorFunction creator = nullptr;
    std::uint64_t plugin = 0;
};

struct MenuEntry {
    MenuItem item;
    std::uint64_t plugin = 0;
};

struct PluginEntry {
    std::uint64_t id = 0;
    std::string name;
    std::string path;
    void* handle = nullptr;
    std::string vendor;
    std::string version;
};

struct HostState {
    // The host's main thread: the thread that loaded the host library, which loads plug-ins and
    // pumps the host. Set once, before any other thread can see the state.
    std::thread::id mainThread;

    // Guards every field below. The host API belongs to the main thread, but the runtime's
    // inspection functions and output lines may come from any thread. Recursive so that host API
    // calls made while the runtime holds it (attribute reads inside a script) re-enter; it is
    // never held while a callback, command or plug-in entry point runs.
    std::recursive_mutex mutex;

    Scene scene;

    MTime::Unit uiUnit = MTime::kFilm;
    MTime currentTime{1.0, MTime::kFilm};
    MTime minTime{1.0, MTime::kFilm};
    MTime maxTime{120.0, MTime::kFilm};
    bool playing = false;
    // Playback steps fall due at playStart + n / frame rate (counted, so no rounding builds up).
    double playStart = 0.0;
    std::uint64_t framesPlayed = 0;
    PlaybackSpeed playbackSpeed = PlaybackSpeed::RealTime;
    // The host's wall clock in seconds. advance() and spend() move it; while runFor() runs it
    // follows the real clock from realStart on, starting at realBase (read it with nowLocked()).
    double clock = 0.0;
    bool realTime = false;
    std::chrono::steady_clock::time_point realStart;
    double realBase = 0.0;

    // Scripts given to MGlobal::executeCommandOnIdle, run by the next pump.
    std::deque<IdleCommand> idle;

    std::vector<CallbackEntry> callbacks;
    MCallbackId nextCallbackId = 1;

    std::vector<OutputLine> output;
    bool echo = true;

    std::vector<ScriptRecord> scripts;
    std::map<std::string, std::string> variables;
    std::vector<DockRecord> docked;
    std::vector<std::string> layouts;
    unsigned layoutCount = 0;
    unsigned dockCount = 0;
    std::string lookThrough;
    DeviceClient* deviceClient = nullptr;

    std::vector<CommandEntry> commands;
    std::vector<MenuEntry> menus;
    std::vector<PluginEntry> plugins;
    std::uint64_t nextPluginId = 1;
    std::map<Failure, MStatus::MStatusCode> failures;

    std::vector<std::string> attributeNames;  // interned; an attribute object's aux is index + 1
};

HostState& state();
// True on the host's main thread. On any other thread shows an error line naming the call and
// returns false; the caller then fails without touching the host.
bool onMainThread(const char* call);
// The wall clock now (see HostState::clock); moves the clock on while runFor() runs.
double nowLocked();
// Every attribute driven by a curve with keys takes the curve's value at the current time, as
// the host evaluates them on a time change.
void evaluateCurvesLocked();
// Runs a script as executeCommand does, recording it; onIdle marks a script from the idle queue.
MStatus executeScript(const std::string& text, bool displayEnabled, bool undoEnabled, bool onIdle);
// Restarts the playback step count at the current clock (play pressed, unit changed).
void restartPlaybackLocked();
double nextFrameDueLocked();
// Script variables every session starts with.
void addDefaultVariables(HostState& host);
using Lock = std::lock_guard<std::recursive_mutex>;

// Output line, kept and printed. Takes the lock.
void addOutput(OutputKind kind, const std::string& text);
std::uint32_t internAttributeLocked(const std::string& name);
std::string attributeNameLocked(std::uint32_t aux);
// The failure injected at that point, or success.
MStatus injectedLocked(Failure failure);
// Sets *status when given; returns status for chaining.
inline MStatus report(MStatus* out, MStatus status) {
    if (out != nullptr) {
        *out = status;
    }
    return status;
}
// Points a function set's handle at object when node (found under the lock) is the node it names;
// otherwise clears the handle. kInvalidParameter then.
inline MStatus attachLocked(MObject& handle, const MObject& object, const Node* node) {
    if (node == nullptr) {
        handle = MObject();
        return MStatus::kInvalidParameter;
    }
    handle = object;
    return MStatus::kSuccess;
}
// Fires an event's callbacks without the lock; "timeChanged" evaluates the devices first.
void fireEvent(const std::string& event);
// Lets the installed device client read its devices (DeviceClient::evaluate). Main thread,
// without the lock.
void evaluateDevices();
// Creates a registered command, runs doIt with args, deletes it. An unknown name is an error line.
MStatus runCommandWithArgs(const std::string& name, const MArgList& args);
// Runs the script runner (ScriptRunner.cpp); records nothing.
MStatus runScriptText(const std::string& text);
// Default device client: checks arguments, records nothing more, succeeds.
DeviceClient& recordingDeviceClient();

}  // namespace standin::detail
