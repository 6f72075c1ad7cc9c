// orra-vorlink-sim: a tracking server for rehearsing without a capture volume.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <orra/Version.h>

#include "VorlinkSimulator.h"
#include "common/MotionFile.h"
#include "platform/net/UdpSocket.h"
#include "vorlink/SmpteTimecode.h"

#include "common/NumberArgument.h"

namespace {

// Set only by OnSignal and polled by main's wait loop; volatile sig_atomic_t is the type a signal
// handler may write and the main thread may then read.
volatile std::sig_atomic_t gInterrupted = 0;

// Only raises the flag; the simulator is stopped by main once its wait loop sees the flag, so the
// handler never touches the threads or sockets.
void OnSignal(int) {
    gInterrupted = 1;
}

// Printed to stdout on --help. The defaults in parentheses repeat those of
// VorlinkSimulatorOptions, so a changed default must be changed in both places.
const char kUsage[] =
    "Usage: orra-vorlink-sim [options]\n"
    "A tracking-server simulator: answers hellos and requests, streams rigid-body frames.\n"
    "  --address IP            command address; multicast frames leave from it (127.0.0.1)\n"
    "  --command-port N        command port (1510)\n"
    "  --data-port N           data port (1511)\n"
    "  --multicast-group IP    multicast group (239.255.42.99)\n"
    "  --unicast               stream to each client that said hello instead of multicast\n"
    "  --protocol M.m          announced protocol version and layouts sent (3.0)\n"
    "  --app NAME              server application name (Halcyra)\n"
    "  --app-version a.b.c.d   server application version (1.0.0.0)\n"
    "  --rate HZ               frames per second (120)\n"
    "  --units-mm F            answer to UnitsToMillimeters (1000)\n"
    "  --bodies NAME:ID,...    rigid bodies (CameraRig:1)\n"
    "  --motion still|orbit|handheld\n"
    "                          motion of the bodies (orbit); handheld: a walking operator's\n"
    "                          camera, the same for the same --seed\n"
    "  --seed N                handheld motion's seed (1)\n"
    "  --motion-file FILE      replay a motion file (orra-vorlink-probe --record, or rows\n"
    "                          frame,id,x,y,z,qx,qy,qz,qw), looping, with its frame numbers\n"
    "                          and timestamps (moved on each lap so they keep growing) and\n"
    "                          its header's rate, units and bodies unless given here\n"
    "  --once                  play the motion file once, then stop\n"
    "  --frames N              stop after N frames (0: run until interrupted)\n"
    "  --start-frame N         first frame number (1), counting on from there\n"
    "  --no-frame-numbers      frame number -1, timestamps only\n"
    "  --timecode-start HH:MM:SS:FF\n"
    "                          send a timecode, this one on the first frame, counting at\n"
    "                          --timecode-rate (without: timecode 0, or the motion file's)\n"
    "  --timecode-rate N       timecode frames per second, 1-100 (24), counted in stream\n"
    "                          time whatever --rate is; alone: from 00:00:00:00\n"
    "  --connection-info       send the 279-byte server information with the clock frequency\n"
    "                          (the default for protocol 3 and later)\n"
    "  --no-connection-info    send the 264-byte server information (no latency for clients)\n"
    "  --exposure-delay-ms D   mid-exposure to transmit in the frames' stamps (4)\n"
    "  --clock-offset-s X      run the server's clock X seconds ahead of this machine's (0)\n"
    "  --clock-drift-ppm P     and P parts per million fast (0)\n"
    "  --garbage PCT           make PCT % of the streamed datagrams malformed (soak runs)\n"
    "  --quiet                 no status lines\n"
    "  --help                  this text\n";

// Exit status 2 marks a bad command line; main returns 1 when the simulator cannot start, and 0
// otherwise.
int BadOption(const std::string& message) {
    std::fprintf(stderr, "orra-vorlink-sim: %s\n(see --help)\n", message.c_str());
    return 2;
}

// The whole text must be a number: "120" passes, "120hz" fails because end stops at 'h', and "0",
// negatives, NaN (the negated comparison is true for it) and anything above 1e6, infinity
// included, are rejected.
bool ParsePositive(const char* text, double* out) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || value > 1e6) {
        return false;
    }
    *out = value;
    return true;
}

// Options given on the command line win over the motion file's header.
struct GivenOptions {
    // Only the path is kept while parsing; the file is read after the loop, so options placed
    // after --motion-file still win over its header.
    const char* motionFile = nullptr;
    bool rate = false;
    bool units = false;
    bool bodies = false;
    // When --start-frame is given, frame numbers and timestamps are counted from it instead of
    // being taken from the file's rows.
    bool startFrame = false;
    // Kept so the range check after the loop can use the final --timecode-rate, which may come
    // after --timecode-start on the command line.
    const char* timecodeStart = nullptr;
};

// 0 when the motion file is in options; else the exit status.
int LoadMotionFile(const GivenOptions& given, VorlinkSimulatorOptions* options) {
    orra::tools::MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
    // Warnings are printed before the result is checked, so they appear even when the read fails.
    const bool read = orra::tools::ReadMotionFile(given.motionFile, &file, &error, &warnings);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "orra-vorlink-sim: warning: %s: %s\n", given.motionFile,
                     warning.c_str());
    }
    if (!read) {
        return BadOption("--motion-file " + std::string(given.motionFile) + ": " + error);
    }
    // A header rate or unit of 0 or less counts as absent and leaves the default or command-line
    // value in place.
    if (!given.rate && file.rate > 0.0) {
        options->rate = file.rate;
    }
    if (!given.units && file.unitsToMillimeters > 0.0) {
        options->unitsToMillimeters = static_cast<float>(file.unitsToMillimeters);
    }
    // The file's bodies replace the whole list rather than adding to it; an empty body list in the
    // header keeps the current bodies.
    if (!given.bodies && !file.bodies.empty()) {
        options->bodies.clear();
        for (const orra::tools::MotionBody& body : file.bodies) {
            options->bodies.push_back(SimulatedBody{body.name, body.id});
        }
    }
    // Frame numbers come from the file whenever --start-frame was not given; timestamps also need
    // the file to carry them. Timecodes come from the file regardless, and the simulator prefers
    // its own timecode when --timecode-start or --timecode-rate set options.timecode.
    options->motionFrameNumbers = !given.startFrame;
    options->motionTimestamps = !given.startFrame && file.timestamps;
    options->motionTimecodes = file.timecodes;
    // The rows are moved out, since file is not used after this point.
    options->motionRows = std::move(file.rows);
    return 0;
}

// Both bounds are inclusive and NaN fails the check: with 0 and 1000, "1000" passes and "1000.5"
// does not.
bool ParseWithin(const char* text, double low, double high, double* out) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= low && value <= high)) {
        return false;
    }
    *out = value;
    return true;
}

// The same check as ParseWithin with bounds 0 and 100, used for --garbage.
bool ParseShare(const char* text, double* out) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0.0 && value <= 100.0)) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

// Parses every option into options, then runs the checks that need the whole command line, loads
// the motion file, installs signal handlers, starts the simulator and waits until it finishes or
// is interrupted.
int main(int argc, char** argv) {
    if (orra::printVersionIfAsked(argc, argv, "orra-vorlink-sim")) {
        return 0;
    }
    VorlinkSimulatorOptions options;
    GivenOptions given;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Consumes the following argument by advancing i, so the loop's ++i moves past it; returns
        // false when the option is the last argument.
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        long long n = 0;
        double d = 0.0;
        uint32_t address = 0;
        // Options without a value are tested before value(&v), so they never swallow the argument
        // after them.
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--unicast") {
            options.unicast = true;
        } else if (option == "--no-frame-numbers") {
            options.frameNumbers = false;
        } else if (option == "--connection-info") {
            options.connectionInfo = true;
        } else if (option == "--no-connection-info") {
            options.connectionInfo = false;
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--once") {
            options.loopMotion = false;
        } else if (!value(&v)) {
            return BadOption(option.rfind("--", 0) == 0 ? option + " needs a value"
                                                        : "unknown option " + option);
        } else if (option == "--address") {
            // The address is parsed only to validate it; the text itself is stored, and the
            // simulator parses it again.
            if (!orra::platform::ParseIpv4(v, &address)) {
                return BadOption("--address: not an IPv4 address: " + std::string(v));
            }
            options.address = v;
        } else if (option == "--multicast-group") {
            if (!orra::platform::ParseIpv4(v, &address)) {
                return BadOption("--multicast-group: not an IPv4 address: " + std::string(v));
            }
            options.multicastGroup = v;
        } else if (option == "--command-port" || option == "--data-port") {
            // Port 0 is rejected; the same branch serves both ports, picking the field by name.
            if (!orra::tools::ParseInteger(v, 1, 65535, &n)) {
                return BadOption(option + ": a port 1-65535, got " + v);
            }
            (option == "--command-port" ? options.commandPort : options.dataPort) =
                static_cast<uint16_t>(n);
        } else if (option == "--protocol") {
            if (!VorlinkSimulator::ParseProtocol(v, &options.protocolMajor,
                                                 &options.protocolMinor)) {
                return BadOption("--protocol: expected M.m, got " + std::string(v));
            }
        } else if (option == "--app") {
            // strlen counts bytes, so a name written in multibyte characters reaches the limit in
            // fewer characters.
            if (std::strlen(v) > 255) {
                return BadOption("--app: at most 255 characters");
            }
            options.app = v;
        } else if (option == "--app-version") {
            if (!VorlinkSimulator::ParseVersion(v, options.appVersion)) {
                return BadOption("--app-version: expected a.b.c.d, got " + std::string(v));
            }
        } else if (option == "--rate") {
            if (!ParsePositive(v, &d)) {
                return BadOption("--rate: a positive number of frames per second, got " +
                                 std::string(v));
            }
            options.rate = d;
            given.rate = true;
        } else if (option == "--units-mm") {
            if (!ParsePositive(v, &d)) {
                return BadOption("--units-mm: a positive number, got " + std::string(v));
            }
            options.unitsToMillimeters = static_cast<float>(d);
            given.units = true;
        } else if (option == "--bodies") {
            if (!VorlinkSimulator::ParseBodies(v, &options.bodies)) {
                return BadOption("--bodies: expected NAME:ID,..., got " + std::string(v));
            }
            given.bodies = true;
        } else if (option == "--motion") {
            if (std::strcmp(v, "still") == 0) {
                options.motion = SimulatedMotion::Still;
            } else if (std::strcmp(v, "orbit") == 0) {
                options.motion = SimulatedMotion::Orbit;
            } else if (std::strcmp(v, "handheld") == 0) {
                options.motion = SimulatedMotion::Handheld;
            } else {
                return BadOption("--motion: still, orbit or handheld, got " + std::string(v));
            }
        } else if (option == "--seed") {
            // ParseInteger yields a long long, so seeds stop at INT64_MAX even though the field is
            // unsigned.
            if (!orra::tools::ParseInteger(v, 0, INT64_MAX, &n)) {
                return BadOption("--seed: a number of 0 or more, got " + std::string(v));
            }
            options.seed = static_cast<uint64_t>(n);
        } else if (option == "--exposure-delay-ms") {
            if (!ParseWithin(v, 0.0, 1000.0, &d)) {
                return BadOption("--exposure-delay-ms: 0 to 1000 milliseconds, got " +
                                 std::string(v));
            }
            options.exposureDelayMs = d;
        } else if (option == "--clock-offset-s") {
            if (!ParseWithin(v, -1e9, 1e9, &d)) {
                return BadOption("--clock-offset-s: seconds within +/-1e9, got " + std::string(v));
            }
            options.clockOffsetSeconds = d;
        } else if (option == "--clock-drift-ppm") {
            if (!ParseWithin(v, -10000.0, 10000.0, &d)) {
                return BadOption("--clock-drift-ppm: -10000 to 10000, got " + std::string(v));
            }
            options.clockDriftPpm = d;
        } else if (option == "--motion-file") {
            given.motionFile = v;
        } else if (option == "--frames") {
            if (!orra::tools::ParseInteger(v, 0, INT64_MAX, &n)) {
                return BadOption("--frames: a count of 0 or more, got " + std::string(v));
            }
            options.frames = n;
        } else if (option == "--garbage") {
            if (!ParseShare(v, &d)) {
                return BadOption("--garbage: a percentage from 0 to 100, got " + std::string(v));
            }
            options.garbagePercent = d;
        } else if (option == "--timecode-start") {
            // Parse checks the form only; whether the fields fit the timecode rate is checked
            // after the loop, once the rate is final.
            if (!SmpteTimecode::Parse(v, &options.timecodeStart)) {
                return BadOption("--timecode-start: expected HH:MM:SS:FF, got " + std::string(v));
            }
            given.timecodeStart = v;
            options.timecode = true;
        } else if (option == "--timecode-rate") {
            if (!orra::tools::ParseInteger(v, 1, SmpteTimecode::kMaxRate, &n)) {
                return BadOption("--timecode-rate: a whole number of frames per second from 1 to " +
                                 std::to_string(SmpteTimecode::kMaxRate) + ", got " + v);
            }
            options.timecodeRate = static_cast<unsigned>(n);
            // Either timecode option turns the timecode on; given the rate alone, timecodeStart
            // keeps its default.
            options.timecode = true;
        } else if (option == "--start-frame") {
            // The whole int32 range is accepted, negative frame numbers included.
            if (!orra::tools::ParseInteger(v, INT32_MIN, INT32_MAX, &n)) {
                return BadOption("--start-frame: a frame number, got " + std::string(v));
            }
            options.startFrame = static_cast<int32_t>(n);
            given.startFrame = true;
        } else {
            return BadOption("unknown option " + option);
        }
    }

    // Only a start given on the command line is checked. For example, 00:00:00:25 fails at the
    // default rate of 24 (frames 0-23) but passes with --timecode-rate 30.
    if (given.timecodeStart != nullptr && !options.timecodeStart.InRange(options.timecodeRate)) {
        return BadOption("--timecode-start: " + std::string(given.timecodeStart) +
                         " is not a time of day at " + std::to_string(options.timecodeRate) +
                         " frames per second (hours 0-23, minutes and seconds 0-59, frames 0-" +
                         std::to_string(options.timecodeRate - 1) + ")");
    }
    // Loading after the loop keeps command-line values ahead of the header whatever the order of
    // the options.
    if (given.motionFile != nullptr) {
        if (int status = LoadMotionFile(given, &options); status != 0) {
            return status;
        }
    }

    // Zeroing the struct leaves sa_flags and sa_mask empty. The handlers are installed before
    // start so that Ctrl-C or SIGTERM during streaming ends the wait loop instead of killing the
    // process, and stop() still joins the threads.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    VorlinkSimulator simulator(options);
    if (!simulator.start()) {
        std::fprintf(stderr, "orra-vorlink-sim: %s\n", simulator.error().c_str());
        return 1;
    }
    // Waiting in slices of 100 ms means a signal is seen within about that long; waitFinished
    // turns true once the frame count is reached or a single pass of the motion file ends, and
    // with neither it runs until interrupted.
    while (!gInterrupted && !simulator.waitFinished(std::chrono::milliseconds(100))) {
    }
    // Stopping first joins the stream thread, so the counts printed below no longer change.
    simulator.stop();
    if (!options.quiet) {
        std::fprintf(stderr, "[orra-vorlink-sim] %llu frames sent\n",
                     static_cast<unsigned long long>(simulator.framesSent()));
        // The malformed-datagram count is printed only when --garbage asked for some.
        if (options.garbagePercent > 0.0) {
            std::fprintf(stderr, "[orra-vorlink-sim] %llu malformed datagrams sent\n",
                         static_cast<unsigned long long>(simulator.garbageSent()));
        }
    }
    return 0;
}
