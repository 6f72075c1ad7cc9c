#pragma once
// Command-line options of orra-demo.

#include <maya/MTime.h>

#include <optional>
#include <string>
#include <vector>

namespace orra::demo {

// A scene frame rate: one of the host's frame-based time units.
struct SceneRate {
    std::string name = "24";  // as --fps names it: "24", "23.976", "29.97df", ...
    MTime::Unit unit = MTime::kFilm;
};

struct DemoOptions {
    // Tracking server. Empty: start the embedded simulator on 127.0.0.1.
    std::string server;
    // Local address to connect from. Empty: the server's own address when it is a loopback
    // address, else the address the system routes to the server from.
    std::string local;
    bool unicast = false;

    double liveSeconds = 3.0;
    double recordSeconds = 2.0;
    SceneRate fps;

    // Passed to the embedded simulator; each is empty when not given (the simulator's default).
    std::optional<std::string> protocol;  // "M.m"
    std::optional<std::string> app;
    std::optional<double> rate;         // Hz
    std::optional<double> unitsMm;      // millimetres per server unit
    std::optional<std::string> bodies;  // "NAME:ID,..."
    std::optional<std::string> motion;  // "still" or "orbit"
    std::optional<std::string> motionFile;

    // Applied to the session after connecting.
    std::optional<std::string> rigidBody;
    bool noSmooth = false;
    std::optional<std::vector<double>> scale;   // three factors
    std::optional<std::vector<double>> offset;  // three values, cm
    std::optional<double> sampleRate;           // Hz
    // Latency compensation of the live camera: milliseconds ahead (0 off), or -1 for auto.
    std::optional<int> predict;
    // Live through the host's device channels: the capture server feeds the host's device
    // client, and the take is the host's device recording.
    bool mocapChannels = false;

    // A virtual controller to attach (the virtual joystick source's text format); empty: none.
    std::string controllerFile;

    std::string keysCsv;
    std::string samplesCsv;
    // Takes recorded in a row, each from the scene's first frame, and the folder they are kept
    // in (empty: LUMIS_ORRA_TAKES_DIR, else "takes" in the working folder).
    int takes = 1;
    std::string takesDir;
    bool verbose = false;  // echo the host's output lines

    // The window: the stand-in host with the panel docked, driven by the user.
    bool gui = false;
    bool goLive = false;     // press Connect and Live once the panel is up
    double quitAfter = 0.0;  // seconds until the window closes; 0: when the user closes it
    std::string screenshot;  // PNG of the window, taken at quitAfter
    // Print the game controllers the device layer finds (the --controller file's, if given)
    // and exit, without a session.
    bool listControllers = false;
    bool help = false;
};

// Parses argv[1..argc-1]. On a bad option returns nullopt and puts a one-line reason in *error.
std::optional<DemoOptions> parseDemoOptions(int argc, const char* const* argv, std::string* error);

// The usage text printed by --help.
std::string demoUsage();

// The frame-based unit --fps names with text ("24", "23.976", "29.97df", ...; a number also in
// another decimal form, such as "24.0"), or nullopt.
std::optional<SceneRate> sceneRateNamed(const std::string& text);

}  // namespace orra::demo
