// orra-capture-server: the capture server without the host. It connects to a tracking server as
// the plug-in does, selects one rigid body, and serves device clients on this machine with the
// capture protocol, one run of the capture-server thread per client over one server state, so
// the channels and their values carry over from one client to the next.
//
// Exit codes: 0 after --clients runs or on SIGINT/SIGTERM; 1 when the tracking server cannot be
// reached, the rigid body is unknown or the endpoint cannot be opened; 2 for a bad option.

#include <orra/Version.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/CapEndpoint.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/HostlessCaptureSession.h"
#include "capture/MayaMocapServer.h"
#include "common/NumberArgument.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "pose/PoseSettings.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/HostInfo.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using namespace orra::pose;

// Raised by SIGINT and SIGTERM; every wait of the server notices it within a second.
std::atomic<bool> g_stop{false};

// Only stores to a lock-free atomic, which is all a handler needs to do here; main's client loop
// and StandaloneSession::stopRequested both read g_stop.
void onSignal(int) {
    g_stop = true;
}

// Copied from --verbose in main before the line handler is installed, so the first notes already
// follow it; read by localLine whenever the capture layer reports a line.
std::atomic<bool> g_verbose{false};

void localLine(int severity, const char* line) {
    // Failures always show; the server's notes only with --verbose.
    if (severity >= 3 || g_verbose) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
}

// Defaults: the tracking server on loopback, multicast, the first rigid body listed, smoothing on,
// unit scale, zero offset and unlimited clients; rigidBodyIdGiven tells an explicit id 0 apart
// from "no id given".
struct Options {
    std::string server = "127.0.0.1";
    std::string local;
    bool unicast = false;
    std::string rigidBodyName;
    bool rigidBodyIdGiven = false;
    int32_t rigidBodyId = 0;
    std::string name = "Halcyra";
    bool smooth = true;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    double offset[3] = {0.0, 0.0, 0.0};  // cm
    bool timing = false;
    bool verbose = false;
    long long clients = 0;  // 0: until a signal
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: orra-capture-server [--server IP] [--local IP] [--unicast]\n"
                 "         [--rigid-body NAME | --rigid-body-id N] [--name NAME | HOST:PORT]\n"
                 "         [--no-smooth] [--scale x,y,z] [--offset x,y,z] [--timing] [--verbose]\n"
                 "         [--clients N] [--version]\n");
}

// Three finite numbers "x,y,z".
bool parseTriple(const char* text, double out[3]) {
    // The first two parts end at a comma and the third runs to the end of the text, so "1,2,3"
    // gives 1, 2 and 3, while "1,,3", "1,2" and "1,2,3,4" fail: an empty part, a missing comma, or
    // a third part that strtod cannot read to its end.
    const std::string s(text);
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t comma = k < 2 ? s.find(',', start) : s.size();
        if (comma == std::string::npos) {
            return false;
        }
        const std::string part = s.substr(start, comma - start);
        if (part.empty()) {
            return false;
        }
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // The whole part must be consumed, so "2cm" is rejected, and the finiteness check also
        // rejects "inf" and "nan", which strtod accepts.
        if (end != part.c_str() + part.size() || !std::isfinite(value)) {
            return false;
        }
        out[k] = value;
        // Step past the comma; after the third part start is no longer read.
        start = comma + 1;
    }
    return true;
}

// 0 parsed, 2 a bad option (reported).
int parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* const option = argv[i];
        // Advances i past the value, so the loop's next turn does not read the value as an option.
        const auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orra-capture-server: %s needs a value\n", argv[i]);
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        // Every option that takes a value fetches it before the branches, so v is set both in its
        // branch and in the "bad value" message below; for flags v stays null but ok stays true,
        // so it is never printed.
        if (arg == "--server" || arg == "--local" || arg == "--rigid-body" || arg == "--name" ||
            arg == "--rigid-body-id" || arg == "--scale" || arg == "--offset" ||
            arg == "--clients") {
            if (!value(&v)) {
                return 2;
            }
        }
        bool ok = true;
        if (arg == "--server") {
            o->server = v;
        } else if (arg == "--local") {
            o->local = v;
        } else if (arg == "--unicast") {
            o->unicast = true;
        } else if (arg == "--rigid-body") {
            o->rigidBodyName = v;
            ok = !o->rigidBodyName.empty();
        } else if (arg == "--rigid-body-id") {
            long long id = 0;
            // The range check runs on the 64-bit result before the cast, so an id outside int32_t
            // fails instead of wrapping.
            ok = orra::tools::ParseInteger(v, INT32_MIN, INT32_MAX, &id);
            o->rigidBodyId = static_cast<int32_t>(id);
            o->rigidBodyIdGiven = true;
        } else if (arg == "--name") {
            o->name = v;
            // The name must be non-empty and shorter than kTextSize, which leaves room for the
            // terminator when main copies it into the names table.
            ok = !o->name.empty() && o->name.size() < CaptureServerNames::kTextSize;
        } else if (arg == "--no-smooth") {
            o->smooth = false;
        } else if (arg == "--scale") {
            double scale[3];
            ok = parseTriple(v, scale);
            // Copies only after the whole triple has parsed, narrowing to the float that Options
            // keeps for scale.
            for (int k = 0; ok && k < 3; ++k) {
                o->scale[k] = static_cast<float>(scale[k]);
            }
        } else if (arg == "--offset") {
            ok = parseTriple(v, o->offset);
        } else if (arg == "--timing") {
            o->timing = true;
        } else if (arg == "--verbose") {
            o->verbose = true;
        } else if (arg == "--clients") {
            // At least 1, so an explicit --clients cannot ask for the unlimited mode that the
            // default 0 means.
            ok = orra::tools::ParseInteger(v, 1, 1000000, &o->clients);
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "orra-capture-server: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "orra-capture-server: bad value for %s: %s\n", option, v);
            return 2;
        }
    }
    // Checked after the loop, so the clash is caught whichever of the two options comes first.
    if (o->rigidBodyIdGiven && !o->rigidBodyName.empty()) {
        std::fprintf(stderr,
                     "orra-capture-server: --rigid-body and --rigid-body-id exclude each other\n");
        return 2;
    }
    return 0;
}

// The capture session of this program: the tracking interface's frame queue and the pose
// runner the plug-in runs, with the channel options; no
// controllers and no camera to choose (the client's attachments are the camera).
class StandaloneSession : public HostlessCaptureSession {
  public:
    StandaloneSession(VorlinkInterface& tracking, const PoseSettings& settings,
                      double positionFactor, bool paddock, bool timing)
        : HostlessCaptureSession(settings, positionFactor, paddock),
          tracking_(tracking),
          timing_(timing) {}

    // A signal therefore ends the current client run as well as the loop in main.
    bool stopRequested() const override { return g_stop; }
    bool timingEnabled() const override { return timing_; }
    // Frames come straight from the tracking interface; tracking_ is a reference, so the interface
    // must outlive the session, as it does in main, where it is declared first.
    FrameQueue* frameQueue() override { return &tracking_.GetFrameQueue(); }

  private:
    VorlinkInterface& tracking_;
    bool timing_;
};

// Rejects zero, negative, NaN and infinite answers, so a broken reply falls back to a default
// instead of scaling every position by it.
bool usable(double value) {
    return std::isfinite(value) && value > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (orra::printVersionIfAsked(argc, argv, "orra-capture-server")) {
        return 0;
    }
    Options options;
    if (const int bad = parseOptions(argc, argv, &options); bad != 0) {
        return bad;
    }
    g_verbose = options.verbose;
    SetCapLocalLineHandler(&localLine);

    // sa_flags stays zero, so SA_RESTART is not set and a blocking call that a signal interrupts
    // returns with EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGINT, &action, nullptr);
    (void)sigaction(SIGTERM, &action, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);

    // Argument 1 selects unicast and 0 otherwise; every failure path below calls Uninit before
    // returning.
    VorlinkInterface tracking(options.unicast ? 1 : 0);
    HostInfo host;
    // A connection that reports no host present counts as unreachable too.
    if (!tracking.Init(options.local.c_str(), options.server.c_str(), &host) || !host.hostPresent) {
        std::fprintf(stderr, "orra-capture-server: unable to reach the tracking server at %s\n",
                     options.server.c_str());
        tracking.Uninit();
        return 1;
    }

    // The rigid body: by name, by id, or the first listed.
    DataDescriptions* descriptions = nullptr;
    const int32_t count = tracking.GetDataDescriptions(&descriptions);
    bool found = false;
    int32_t rigidBodyId = 0;
    std::string rigidBodyName;
    if (count > 0 && descriptions != nullptr) {
        // Never read past the smallest of the returned count, the list's own count and the array's
        // capacity.
        const int32_t entries = std::min({count, descriptions->count, kMaxDataDescriptions});
        for (int32_t i = 0; i < entries && !found; ++i) {
            const DataDescription& d = descriptions->descriptions[i];
            if (d.type != Descriptor_RigidBody || d.rigidBody == nullptr) {
                continue;
            }
            // strnlen keeps the name within its fixed field even when the field has no terminator.
            const std::string name(d.rigidBody->name,
                                   strnlen(d.rigidBody->name, sizeof d.rigidBody->name));
            // With an id, only that id matches; with a name, only that name; with neither, the
            // first rigid body in the list matches, and the loop stops at the first match.
            const bool wanted = options.rigidBodyIdGiven ? d.rigidBody->id == options.rigidBodyId
                                                         : (options.rigidBodyName.empty() ||
                                                            name == options.rigidBodyName);
            if (wanted) {
                found = true;
                rigidBodyId = d.rigidBody->id;
                rigidBodyName = name;
            }
        }
    }
    if (!found) {
        std::fprintf(stderr, "orra-capture-server: no such rigid body on the tracking server\n");
        tracking.Uninit();
        return 1;
    }

    bool answered = false;
    const double units = tracking.RequestUnitsToMillimeters(&answered);
    // With no usable answer a unit counts as one millimetre, and the frame rate below falls back
    // to 100 Hz.
    const double unitsToMillimeters = answered && usable(units) ? units : 1.0;
    answered = false;
    const double rate = tracking.RequestFrameRate(&answered);
    const double frameRate = answered && usable(rate) ? rate : 100.0;
    const std::string_view application(host.hostApp, strnlen(host.hostApp, sizeof host.hostApp));
    if (options.verbose) {
        std::fprintf(stderr, "rigid body %d \"%s\", %.2f Hz, %.3f mm per unit\n", rigidBodyId,
                     rigidBodyName.c_str(), frameRate, unitsToMillimeters);
    }

    PoseSettings settings;
    settings.rigidBodyId = rigidBodyId;
    settings.smoothTranslation = options.smooth;
    settings.smoothRotation = options.smooth;
    for (int k = 0; k < 3; ++k) {
        settings.scale[k] = options.scale[k];
        settings.offset[k] = options.offset[k];
    }
    settings.sampleRate = frameRate;
    // The position factor turns tracking units into centimetres: a server working in metres
    // reports 1000 mm per unit, which is then multiplied by kMillimetresToCentimetres.
    StandaloneSession session(tracking, settings, unitsToMillimeters * kMillimetresToCentimetres,
                              isPaddock(application), options.timing);

    CaptureServerNames names;
    std::snprintf(names.serverName, sizeof names.serverName, "%s", options.name.c_str());
    // Declared outside the client loop, so each new server object works on the same state.
    CaptureServerState state;
    MayaMocapServerOptions serverOptions;
    // Captures names by reference, which lives until main returns; the flush lets a script reading
    // stdout see the port at once.
    serverOptions.onListening = [&names](int port) {
        std::printf("capture server \"%s\" listening on port %d\n", names.serverName, port);
        std::fflush(stdout);
    };

    (void)CapStartSocketLibrary();
    int result = 0;
    // With clients 0 only a signal ends the loop; otherwise served counts finished runs, so
    // --clients 3 serves three clients in turn.
    for (long long served = 0; !g_stop && (options.clients == 0 || served < options.clients);
         ++served) {
        MayaMocapServer server(session, names, state, serverOptions);
        // A failed run ends the program with status 1 and serves no further clients.
        if (server.run() != 0) {
            result = 1;
            break;
        }
    }
    // Each run removed its name from the table on its way out (a name another server holds is
    // left alone).
    CapCleanupSocketLibrary();
    // Runs last, after the socket library is released, mirroring the order in which main set
    // things up.
    tracking.Uninit();
    return result;
}
