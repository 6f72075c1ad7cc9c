/*
 * Turns orra-demo's command line into a DemoOptions and supplies the --help text. parseDemoOptions
 * walks argv once, setting flags directly and checking each valued option with the helpers here:
 * parseNumber for single numbers, parseTriple for x,y,z lists, isIPv4 for addresses and
 * sceneRateNamed for --fps, which looks names up in kFrameUnits. Options may come in any order,
 * and a repeated option keeps its last value. Rules that relate several options are checked only
 * after the whole line has been read. Every failure leaves a one-line reason in *error and returns
 * nullopt.
 */
#include "DemoOptions.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace orra::demo {
namespace {

// The host's frame-based units, as --fps names them: a take is baked at any of them.
struct FrameUnit {
    // The spelling --fps accepts and SceneRate keeps; numbers are written in their shortest
    // decimal form, and only the drop-frame entry carries a suffix.
    const char* name;
    MTime::Unit unit;
};
// Order matters: sceneRateNamed returns the first entry that matches, and sceneRateNames lists the
// entries in this order for the error message.
constexpr FrameUnit kFrameUnits[] = {
    {"2", MTime::k2FPS},           {"3", MTime::k3FPS},       {"4", MTime::k4FPS},
    {"5", MTime::k5FPS},           {"6", MTime::k6FPS},       {"8", MTime::k8FPS},
    {"10", MTime::k10FPS},         {"12", MTime::k12FPS},     {"15", MTime::kGames},
    {"16", MTime::k16FPS},         {"20", MTime::k20FPS},     {"23.976", MTime::k23_976FPS},
    {"24", MTime::kFilm},          {"25", MTime::kPALFrame},  {"29.97", MTime::k29_97FPS},
    {"29.97df", MTime::k29_97DF},  {"30", MTime::kNTSCFrame}, {"40", MTime::k40FPS},
    {"47.952", MTime::k47_952FPS}, {"48", MTime::kShowScan},  {"50", MTime::kPALField},
    {"59.94", MTime::k59_94FPS},   {"60", MTime::kNTSCField}, {"75", MTime::k75FPS},
    {"80", MTime::k80FPS},         {"100", MTime::k100FPS},   {"120", MTime::k120FPS},
    {"125", MTime::k125FPS},       {"150", MTime::k150FPS},   {"200", MTime::k200FPS},
    {"240", MTime::k240FPS},       {"250", MTime::k250FPS},   {"300", MTime::k300FPS},
    {"375", MTime::k375FPS},       {"400", MTime::k400FPS},   {"500", MTime::k500FPS},
    {"600", MTime::k600FPS},       {"750", MTime::k750FPS},   {"1000", MTime::k1000FPS},
    {"1200", MTime::k1200FPS},     {"1500", MTime::k1500FPS}, {"2000", MTime::k2000FPS},
    {"3000", MTime::k3000FPS},     {"6000", MTime::k6000FPS}, {"44100", MTime::k44100FPS},
    {"48000", MTime::k48000FPS},
};

// Joins every name of kFrameUnits for the --fps error, so the message always matches the table;
// the first three entries give "2, 3, 4".
std::string sceneRateNames() {
    std::string names;
    for (const FrameUnit& entry : kFrameUnits) {
        // The separator goes before every name but the first, so the list has no leading or
        // trailing comma.
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    return names;
}

// The longest live or record phase: the demo is a short rehearsal, and a bound keeps a typo
// from tying up the terminal for hours.
constexpr double kMaxPhaseSeconds = 3600.0;

// Accepts only text that strtod reads in full as a finite number; on any rejection *value is left
// as it was.
bool parseNumber(const std::string& text, double* value) {
    // Empty text is refused up front: strtod reads nothing, end stays at the start, which is also
    // the end of an empty string, so the check below would pass it as 0.
    if (text.empty()) {
        return false;
    }
    // strtod reports an out-of-range result only through errno, so errno is cleared first; "1e999"
    // sets ERANGE and is refused.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The end test refuses trailing characters such as "24fps" or "1,"; isfinite refuses "inf" and
    // "nan", which strtod otherwise reads as numbers.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// Reads exactly three comma-separated numbers, such as "1,0.5,2"; *values is replaced only when
// the whole text is valid.
bool parseTriple(const std::string& text, std::vector<double>* values) {
    std::vector<double> parsed;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        double v = 0.0;
        // Each field must parse on its own, so an empty middle field as in "1,,2", or a leading
        // comma, fails here.
        if (!parseNumber(item, &v)) {
            return false;
        }
        parsed.push_back(v);
    }
    // getline drops a trailing empty field ("1,2,3,"); count the commas so that form is refused.
    std::size_t commas = 0;
    for (char c : text) {
        commas += c == ',' ? 1 : 0;
    }
    // Both counts are needed: "1,2" gives two values, "1,2,3,4" gives four, and "1,2,3," gives
    // three values but three commas.
    if (parsed.size() != 3 || commas != 2) {
        return false;
    }
    *values = parsed;
    return true;
}

bool isIPv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

// Matching is case-insensitive on the name and numeric on the value: "29.97DF" lowercases to
// "29.97df", and "24.0" parses to 24 and matches "24". The returned SceneRate always carries the
// table's spelling, so "24.0" comes back as "24".
std::optional<SceneRate> sceneRateNamed(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    double number = 0.0;
    // Text that is not a number can still match by name; only the drop-frame entry is reached that
    // way alone.
    const bool numeric = parseNumber(text, &number);
    for (const FrameUnit& entry : kFrameUnits) {
        // "23.976" also as "23.9760", "24" as "24.0"; drop frame only by its name.
        double value = 0.0;
        const bool named = lower == entry.name;
        // An entry name that does not parse as a number, that is "29.97df", never matches by
        // value, so "29.97" finds the non-drop-frame entry.
        const bool same = numeric && parseNumber(entry.name, &value) && value == number;
        if (named || same) {
            return SceneRate{entry.name, entry.unit};
        }
    }
    // No entry matched; the caller lists every accepted spelling in its error.
    return std::nullopt;
}

// The defaults in parentheses for --seconds, --record, --fps and --takes are the initial values of
// DemoOptions.
std::string demoUsage() {
    return "usage: orra-demo [options]\n"
           "A headless session: the plug-in in the stand-in host follows a simulated (or real)\n"
           "tracking server live, records a take and bakes it into keys.\n"
           "\n"
           "Connection:\n"
           "  --server IP          use this tracking server instead of the embedded simulator\n"
           "  --local IP           local address to connect from (default: chosen for the server)\n"
           "  --unicast            unicast instead of multicast\n"
           "Session:\n"
           "  --seconds S          seconds live before recording (3)\n"
           "  --record S           seconds of the recorded take (2)\n"
           "  --fps N              scene frame rate, any frame-based unit of the host: 2 to\n"
           "                       125, 23.976, 29.97, 29.97df (drop frame), 47.952, 59.94,\n"
           "                       150 to 6000, 44100, 48000 (24)\n"
           "  --rigid-body NAME    the rigid body that drives the camera (default: the last "
           "listed)\n"
           "  --no-smooth          no translation or rotation smoothing\n"
           "  --scale x,y,z        translation scale\n"
           "  --offset x,y,z       translation offset, cm\n"
           "  --sample-rate HZ     camera update and sampling rate (default: the server's rate)\n"
           "  --predict MS|auto    show the live camera MS (0 to 250) ahead, or the measured\n"
           "                       latency plus a display frame (auto); the take keeps the\n"
           "                       measured poses (default: 0, off)\n"
           "  --mocap-channels     live through the host's device channels: the capture server\n"
           "                       feeds the host's device client, the take is recorded and\n"
           "                       applied by the host (no --samples-csv)\n"
           "  --controller FILE    attach the virtual controller FILE describes; its X and Y\n"
           "                       axes pan right/left and dolly in/out (see README.md)\n"
           "  --list-controllers   print the game controllers found (names, type words, GUIDs)\n"
           "                       and exit; with --controller, the virtual ones\n"
           "Embedded simulator (not with --server):\n"
           "  --protocol M.m  --app NAME  --rate HZ  --units-mm F  --bodies NAME:ID,...\n"
           "  --motion still|orbit  --motion-file CSV\n"
           "Output:\n"
           "  --keys-csv FILE      the baked keys, one row per scene frame\n"
           "  --samples-csv FILE   every recorded sample\n"
           "  --takes N            record N takes in a row, each from the first frame (default 1;\n"
           "                       the files above are of the last)\n"
           "  --takes-dir DIR      keep the takes there (default: LUMIS_ORRA_TAKES_DIR, else\n"
           "                       ./takes)\n"
           "  --verbose            show the host's output lines as they come\n"
           "Window:\n"
           "  --gui                the stand-in host's window with the panel docked: press\n"
           "                       Connect, pick a rigid body and camera, then Live and Record\n"
           "                       (the session options above do not apply)\n"
           "  --go-live            press Connect and Live in the panel once it is up\n"
           "  --quit-after S       close the window after S seconds\n"
           "  --screenshot FILE    a PNG of the window, taken at --quit-after\n"
           "  --help\n"
           "Exit status: 0 success, 1 the session failed, 2 a bad option.\n";
}

// Starts from a default DemoOptions and applies the arguments from argv[1] on, skipping the
// program name. Flags take no value. Every other known option consumes the next argument as its
// value, whatever it looks like, so "--keys-csv --verbose" writes the keys to a file named
// "--verbose".
std::optional<DemoOptions> parseDemoOptions(int argc, const char* const* argv, std::string* error) {
    DemoOptions options;
    bool simulatorOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Prefixes the reason with the option's name, such as "--fps: not a frame-based scene rate
        // (...): 7"; its std::nullopt converts to the function's optional result at each return.
        auto fail = [&](const std::string& why) {
            *error = name + ": " + why;
            return std::nullopt;
        };
        // --help does not stop the scan: later arguments are still checked, and a bad one is
        // reported instead of the usage.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--unicast") {
            options.unicast = true;
            continue;
        }
        if (name == "--no-smooth") {
            options.noSmooth = true;
            continue;
        }
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (name == "--gui" || name == "--go-live") {
            (name == "--gui" ? options.gui : options.goLive) = true;
            continue;
        }
        if (name == "--mocap-channels") {
            options.mocapChannels = true;
            continue;
        }
        if (name == "--list-controllers") {
            options.listControllers = true;
            continue;
        }
        // The options that consume the next argument; a name outside this list and outside the
        // flags above is an unknown option.
        const bool takesValue =
            name == "--server" || name == "--local" || name == "--seconds" || name == "--record" ||
            name == "--fps" || name == "--protocol" || name == "--app" || name == "--rate" ||
            name == "--units-mm" || name == "--bodies" || name == "--motion" ||
            name == "--motion-file" || name == "--rigid-body" || name == "--scale" ||
            name == "--offset" || name == "--sample-rate" || name == "--predict" ||
            name == "--keys-csv" || name == "--samples-csv" || name == "--controller" ||
            name == "--quit-after" || name == "--screenshot" || name == "--takes" ||
            name == "--takes-dir";
        // An unknown option is reported without the name prefix that fail adds.
        if (!takesValue) {
            *error = "unknown option " + name + " (see --help)";
            return std::nullopt;
        }
        // A valued option given as the last argument has nothing to consume.
        if (i + 1 >= argc) {
            return fail("needs a value");
        }
        const std::string value = argv[++i];
        double number = 0.0;
        if (name == "--server" || name == "--local") {
            if (!isIPv4(value)) {
                return fail("not a dotted IPv4 address: " + value);
            }
            (name == "--server" ? options.server : options.local) = value;
        } else if (name == "--seconds" || name == "--record") {
            // kMaxPhaseSeconds bounds each phase; 0 passes here for both options, and a 0 --record
            // is refused after the loop.
            if (!parseNumber(value, &number) || number < 0.0 || number > kMaxPhaseSeconds) {
                return fail("not a number of seconds from 0 to 3600: " + value);
            }
            (name == "--seconds" ? options.liveSeconds : options.recordSeconds) = number;
        } else if (name == "--fps") {
            const std::optional<SceneRate> rate = sceneRateNamed(value);
            if (!rate) {
                return fail("not a frame-based scene rate (" + sceneRateNames() + "): " + value);
            }
            options.fps = *rate;
        } else if (name == "--rate" || name == "--units-mm") {
            if (!parseNumber(value, &number) || number <= 0.0) {
                return fail("not a positive number: " + value);
            }
            (name == "--rate" ? options.rate : options.unitsMm) = number;
            // Setting either value marks the line as using the embedded simulator, which --server
            // forbids.
            simulatorOption = true;
        } else if (name == "--sample-rate") {
            if (!parseNumber(value, &number) || number <= 0.0) {
                return fail("not a positive rate in Hz: " + value);
            }
            options.sampleRate = number;
        } else if (name == "--predict") {
            if (value == "auto") {
                // -1 is the value DemoOptions documents for automatic compensation.
                options.predict = -1;
            } else if (parseNumber(value, &number) && number >= 0.0 && number <= 250.0 &&
                       number == std::floor(number)) {
                options.predict = static_cast<int>(number);
            } else {
                return fail("is auto or whole milliseconds from 0 to 250, not " + value);
            }
        } else if (name == "--scale" || name == "--offset") {
            std::vector<double> triple;
            if (!parseTriple(value, &triple)) {
                return fail("needs three numbers x,y,z: " + value);
            }
            (name == "--scale" ? options.scale : options.offset) = triple;
        } else if (name == "--motion") {
            if (value != "still" && value != "orbit") {
                return fail("is still or orbit, not " + value);
            }
            options.motion = value;
            simulatorOption = true;
        } else if (name == "--protocol" || name == "--app" || name == "--bodies" ||
                   name == "--motion-file") {
            // Only an empty value is refused here; --protocol, --bodies and --motion-file are
            // checked further when the simulator starts.
            if (value.empty()) {
                return fail("needs a value");
            }
            if (name == "--protocol") {
                options.protocol = value;
            } else if (name == "--app") {
                options.app = value;
            } else if (name == "--bodies") {
                options.bodies = value;
            } else {
                options.motionFile = value;
            }
            simulatorOption = true;
        } else if (name == "--rigid-body") {
            // Not checked here: the name is looked up on the server after connecting.
            options.rigidBody = value;
        } else if (name == "--controller") {
            if (value.empty()) {
                return fail("needs a file");
            }
            options.controllerFile = value;
        } else if (name == "--quit-after") {
            if (!parseNumber(value, &number) || number <= 0.0 || number > 86400.0) {
                return fail("not a number of seconds from 0 to 86400: " + value);
            }
            options.quitAfter = number;
        } else if (name == "--screenshot") {
            if (value.empty()) {
                return fail("needs a file");
            }
            options.screenshot = value;
        } else if (name == "--takes") {
            // The range tests run first, so the cast to int only sees values from 1 to 1000, and
            // the comparison with it refuses fractions.
            if (!parseNumber(value, &number) || number < 1.0 || number > 1000.0 ||
                number != static_cast<int>(number)) {
                return fail("not a whole number of takes from 1 to 1000: " + value);
            }
            options.takes = static_cast<int>(number);
        } else if (name == "--takes-dir") {
            if (value.empty()) {
                return fail("needs a folder");
            }
            options.takesDir = value;
        } else if (name == "--keys-csv") {
            // Empty values pass for the CSV paths; an empty path means that file is not written.
            options.keysCsv = value;
        } else if (name == "--samples-csv") {
            options.samplesCsv = value;
        }
    }
    // Checked after the loop, so --server may come before or after the simulator options.
    if (simulatorOption && !options.server.empty()) {
        *error =
            "simulator options (--protocol, --app, --rate, --units-mm, --bodies, --motion, "
            "--motion-file) cannot be used with --server";
        return std::nullopt;
    }
    // A given --quit-after or --screenshot shows as quitAfter above 0 or a non-empty screenshot,
    // since both start at 0 and empty.
    if (!options.gui &&
        (options.goLive || options.quitAfter > 0.0 || !options.screenshot.empty())) {
        *error = "--go-live, --quit-after and --screenshot belong to --gui";
        return std::nullopt;
    }
    if (options.mocapChannels && (options.gui || !options.samplesCsv.empty())) {
        // The panel has its own switch; the take's samples stay inside the host.
        *error = "--mocap-channels cannot be used with --gui or --samples-csv";
        return std::nullopt;
    }
    // Reached only with --gui; the picture is taken when the window closes at --quit-after, so
    // that option must be there.
    if (!options.screenshot.empty() && options.quitAfter <= 0.0) {
        *error = "--screenshot: the picture is taken at --quit-after, which is missing";
        return std::nullopt;
    }
    // The default --record is 2, so this fires only on an explicit 0; with --help no session runs
    // and the check is skipped.
    if (!options.help && options.recordSeconds <= 0.0) {
        *error = "--record: a take needs more than 0 seconds";
        return std::nullopt;
    }
    return options;
}

}  // namespace orra::demo
