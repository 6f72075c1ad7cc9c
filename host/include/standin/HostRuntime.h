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
// client or injected failures. The host's own device client forgets its devices (each connected
// one is sent the quit command) and its time-outs.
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
    // The host evaluates its devices on its main thread once at every pump (advance, runFor and
    // each pass of their loop), after every timer callback and at every time change, before the
    // "timeChanged" callbacks: a client reads its devices there and sets the attached attributes.
    // Must not throw. The default does nothing.
    virtual void evaluate() {}
};
// Not owned; nullptr restores the recording stand-in.
void setDeviceClient(DeviceClient* client);

// The host's own device client: speaks the capture protocol to the data servers the scripts
// define. Install it with setDeviceClient(&hostDeviceClient()).
//
// - "defineDataServer -s SERVER -d DEVICE" finds SERVER (a name in the shared name table, or
//   "host:port"), connects, says hello, checks protocol version 300 and reads the server's
//   information and channels. "-undefine" sends the quit command and closes.
// - "attachDeviceAttr -d DEVICE -ax CHANNEL NODE.ATTR" routes the channel's (first) value into
//   the attribute as it is, so rotation channels, which are radians, suit rotate attributes.
//   Attaching an attribute again moves it to the new channel. "detachDeviceAttr" drops all
//   attachments of the device; the attributes keep their last values.
// - While a device has attachments, every evaluation (see DeviceClient::evaluate) asks its server
//   for data and sets the attributes; a device without attachments only has its server's reports
//   read. Reports of severity 3 and 4 become warning lines, the others are not shown.
// - "recordDevice -device DEVICE" asks the server to record at the scene's frame rate (it clamps
//   the rate to the bounds its channel info announces) into a buffer for ten minutes of samples
//   (64 MiB at most); "-state false" stops and collects the recorded values as the take.
//   "applyTake -device DEVICE" keys every attached attribute, one key per scene frame from the
//   frame where recording started, each taking the sample recorded at that frame's time, on the
//   curve already driving the attribute or a new one.
// - A reply that does not parse, a stream that ends, or a server that does not answer within the
//   reply time-out ends that device's connection with an error line; the device stays defined
//   but disconnected until it is undefined. A failed define leaves nothing defined.
//
// Its state may be inspected from any thread; its work runs on the main thread.
DeviceClient& hostDeviceClient();

// How long the host's device client waits: to connect to one address, and from a request to its
// whole reply. resetHost() restores the defaults (5 s each).
void setDeviceClientTimeouts(double connectSeconds, double replySeconds);

struct DeviceChannelInfo {
    std::string name;
    int type = 0;
    int valueCount = 0;
};
struct DeviceAttachment {
    std::string channel;
    MObject node;
    std::string attribute;
};
struct DeviceInfo {
    std::string server;      // as defined
    bool connected = false;  // false once the connection ended
    std::string serverName;  // from the server's information
    std::string serverVersion;
    std::string serverDescription;
    std::vector<DeviceChannelInfo> channels;  // in index order (1, 2, ...)
    std::vector<DeviceAttachment> attachments;
    bool recording = false;
    double recordRate = 0.0;      // samples per second the server records at
    std::size_t takeSamples = 0;  // samples per channel of the last take (the longest channel)
    std::size_t dataReplies = 0;  // data replies read since the define
};
// What the host's own device client knows of device (info may be null); false when it is not
// defined.
bool deviceInfo(const std::string& device, DeviceInfo* info);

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
