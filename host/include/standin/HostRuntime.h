#pragma once
// Control of the stand-in host for tests, the demo and the host program: the scene, time and
// playback, the pump that drives callbacks, the output lines, the script record, plug-in loading
// and the command and menu registries.
//
// Threads. As in the host, the host API (every M... class that reaches the scene, time, output,
// scripts or callbacks) and script commands belong to the main thread: the thread that loaded the
// host library, which in every program here is the process's main thread, the one that loads
// plug-ins and pumps the host. A call from any other thread does nothing but show an error line
// naming the call, and fails (a failing MStatus, or an empty value). The one exception is
// MGlobal::executeCommandOnIdle, which queues a script for the main thread. loadPlugin,
// unloadPlugin, runCommand, runScript, advance, runFor and spend are main-thread operations
// too; the other functions here inspect or prepare the host and may be called from any thread.
// Callbacks, commands and plug-in entry points run on the main thread without the host's lock.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MTime.h>

#include <string>
#include <vector>

namespace standin {

// Everything back to start-up: a new scene, film unit, range 1-120 at frame 1, stopped, real-time
// playback, clock 0, no callbacks, idle scripts, output, scripts, variables, dock records, device
// client or injected failures.
// Loaded plug-ins and registered commands and menu items stay.
void resetHost();

// ---- Scene -------------------------------------------------------------------------------------

// Empties the scene and creates the four default cameras: transforms "persp", "top", "front",
// "side" with camera shapes "perspShape", "topShape", "frontShape", "sideShape".
void newScene();

// Each returns the new node, or a null object when the parent is not a live transform or a
// sibling already has the name. A null parent means the world.
MObject createGroup(const std::string& name, const MObject& parent = MObject());
MObject createTransform(const std::string& name, const MObject& parent = MObject());
// A camera transform with its camera shape below it; returns the shape.
MObject createCamera(const std::string& transformName, const std::string& shapeName,
                     const MObject& parent = MObject());

// The node a name names, resolved as the host resolves names: a short name, a partial path
// ("rig|cam") or a full path ("|rig|cam"); curves by their short name. A null object when no
// node or more than one matches.
MObject findNode(const std::string& name);
std::string nodeName(const MObject& node);
bool nodeExists(const MObject& node);
// Deletes the node, everything below it and the curves that drive them.
bool deleteNode(const MObject& node);

// Attributes: transforms carry translateX/Y/Z (cm) and rotateX/Y/Z (radians); camera shapes
// focalLength (mm, default 35), centerOfInterest and focusDistance (cm). False for a missing node
// or attribute.
bool getAttribute(const MObject& node, const std::string& attribute, double* value);
bool setAttribute(const MObject& node, const std::string& attribute, double value);

// The keys of the curve driving node.attribute; false when no curve drives it.
struct CurveKey {
    MTime time;
    double value = 0.0;
};
bool curveKeys(const MObject& node, const std::string& attribute, std::vector<CurveKey>* keys);

// ---- Time --------------------------------------------------------------------------------------

// Frames (units) per second of a unit: 24 for film, 30000/1001 for 29.97 (drop frame or not),
// 1 for seconds, 1000 for milliseconds, 1/60 for minutes; 0 for an invalid or user-defined unit.
double unitsPerSecond(MTime::Unit unit);
// The playback range in user-interface units.
MStatus setPlaybackRange(double minTime, double maxTime);

// How playback moves on. RealTime: the current time follows the wall clock, one frame per frame
// period; when a step ("timeChanged" and what it runs) takes longer than a frame, the frames it
// overran are skipped, so the scene keeps time. EveryFrame: every frame is played, one per step,
// however long a step takes; a slow scene then plays slower than real time.
enum class PlaybackSpeed { RealTime, EveryFrame };
void setPlaybackSpeed(PlaybackSpeed speed);
PlaybackSpeed playbackSpeed();

// The host's wall clock, in seconds. Timer callbacks get it as their elapsed-time arguments (the
// time since their previous call began, the time that call took), and real-time playback follows
// it. Under advance() it is the pump's clock: it moves only by advance() and spend(), so a
// callback that returns without spending took no time and tests stay deterministic. While
// runFor() runs it is the real clock.
double clock();
// Deterministic pump: moves the clock on by seconds (0 runs what is due now), running the idle
// scripts first and after every event, and firing in time order every timer callback that falls
// due and, while playing, each playback step ("timeChanged" after every step, wrapping at the
// range's end). Timers: a callback is never called again while it runs (a nested pump skips it),
// firings missed while it ran are dropped, and after a call that took more than half the period
// the next firing is skipped.
void advance(double seconds);
// The same, paced by the real clock (sleeps between events).
void runFor(double seconds);
// Stands for work that takes that long, from a callback or a test: under advance() moves the
// clock on (events that fall due meanwhile fire once the pump runs again), under runFor() sleeps.
void spend(double seconds);

// ---- Output ------------------------------------------------------------------------------------

enum class OutputKind { Info, Warning, Error };
struct OutputLine {
    OutputKind kind = OutputKind::Info;
    std::string text;
};
std::vector<OutputLine> outputLines();
void clearOutput();
// Lines are printed (info to stdout, warnings and errors to stderr) unless silenced.
void setOutputEcho(bool echo);

// ---- Scripts -----------------------------------------------------------------------------------

struct ScriptRecord {
    std::string text;
    bool displayEnabled = false;
    bool undoEnabled = false;
    bool succeeded = false;
    bool onIdle = false;  // queued with executeCommandOnIdle; recorded when it ran
};
// Every script run by MGlobal::executeCommand (and runScript) or from the idle queue, in order.
std::vector<ScriptRecord> scripts();
void clearScripts();
// Runs a script as executeCommand does, with display and undo off.
MStatus runScript(const std::string& text);
// A script variable's value; false when it is not defined.
bool scriptVariable(const std::string& name, std::string* value);

// What "control -e -parent LAYOUT NAME" docked, in order.
struct DockRecord {
    std::string control;
    std::string layout;
};
std::vector<DockRecord> dockedControls();
// The camera of the last "lookThru" (its name as given: short name or path), empty before any.
std::string lookThroughCamera();

// The host's motion-capture device client. Until a real client is installed, the device commands
// ("defineDataServer", "attachDeviceAttr", "detachDeviceAttr", "recordDevice", "applyTake") are
// only checked for their arguments, recorded and succeed.
class DeviceClient {
  public:
    virtual ~DeviceClient() = default;
    virtual MStatus defineServer(const std::string& server, const std::string& device) = 0;
    virtual MStatus undefineServer(const std::string& device) = 0;
    virtual MStatus attachChannel(const std::string& device, const std::string& channel,
                                  const MObject& node, const std::string& attribute) = 0;
    virtual MStatus detachDevice(const std::string& device) = 0;
    virtual MStatus record(const std::string& device, bool on) = 0;
    virtual MStatus applyTake(const std::string& device) = 0;
};
// Not owned; nullptr restores the recording stand-in.
void setDeviceClient(DeviceClient* client);

// ---- Plug-ins, commands, menus -----------------------------------------------------------------

// dlopen()s the library and calls its initializePlugin. The plug-in's name is the file name
// without directory and extension. On failure the library is closed again and *error says why.
MStatus loadPlugin(const std::string& path, std::string* error = nullptr);
// Calls uninitializePlugin, then dlclose()s the library. When uninitializePlugin fails the plug-in
// stays loaded. Callbacks, commands and menu items whose code lies in the library and are still
// registered are dropped with a warning line, so nothing calls into an unloaded library.
MStatus unloadPlugin(const std::string& name);
bool isPluginLoaded(const std::string& name);

// Creates the command through its creator, calls doIt with an empty argument list and deletes it.
MStatus runCommand(const std::string& name);
bool hasCommand(const std::string& name);
std::vector<std::string> commandNames();

struct MenuItem {
    std::string name;
    std::string label;
    std::string parent;
    std::string command;
    std::string params;
};
std::vector<MenuItem> menuItems();

// Failures a test can make the registration services report (until cleared).
enum class Failure { PluginAttach, RegisterCommand, DeregisterCommand };
void injectFailure(Failure failure, MStatus::MStatusCode code = MStatus::kFailure);
void clearInjectedFailures();

// ---- Callbacks ---------------------------------------------------------------------------------

std::size_t callbackCount();
std::size_t timerCallbackCount();
std::size_t eventCallbackCount(const std::string& event);

}  // namespace standin
