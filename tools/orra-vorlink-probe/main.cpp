// orra-vorlink-probe: connects to a tracking server through the system's own tracking interface
// and reports what it offers, so operators can check that the stream reaches this machine. With
// --record it keeps the stream in a motion file that the simulator replays.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <orra/Version.h>

#include "platform/net/UdpSocket.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/RunningPercentiles.h"
#include "vorlink/SmpteTimecode.h"
#include "vorlink/VorlinkInterface.h"

#include "common/MotionFile.h"
#include "common/NumberArgument.h"

namespace {

// Connects to a tracking server through VorlinkInterface, prints what the server describes (host,
// protocol, frame rate, units, rigid bodies), then either shows frames or records them to a motion
// file. main parses the options, installs SIGINT and SIGTERM handlers that only set gInterrupted,
// connects, and prints the description as one JSON line or as text. It then hands off to Record or
// runs its own display loop; both poll the frame queue every kPollInterval, stop on a frame count,
// a deadline or the flag, and call Uninit. The display loop feeds latency samples into two
// RunningPercentiles for the summary, while Record writes through MotionFileWriter and flushes at
// least once a second.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Width of the window given to both RunningPercentiles; the summary's p50 and p99 cover only
// samples whose receipt times fall within it, counted back from the newest sample.
constexpr double kLatencyWindowSeconds = 5.0;  // the summary's percentiles
// A recording reaches the disk at least this often, so a crash or a pulled plug loses little.
constexpr auto kRecordFlushInterval = std::chrono::seconds(1);

// volatile sig_atomic_t so the handler's single write is seen by the polling loops; it is set once
// and never cleared.
volatile std::sig_atomic_t gInterrupted = 0;

// Only sets the flag. Because main installs it with SA_RESETHAND, the first signal restores the
// default action, so a second Ctrl-C kills the process at once.
void OnSignal(int) {
    gInterrupted = 1;
}

// The defaults in parentheses match main's starting values, except that --record without --frames
// turns the frame count into 0, meaning no limit.
const char kUsage[] =
    "Usage: orra-vorlink-probe [options]\n"
    "Connects to a tracking server and reports what it streams.\n"
    "  --server IP     server address (127.0.0.1)\n"
    "  --local IP      local interface address (127.0.0.1 for a local server, else automatic)\n"
    "  --unicast       unicast connection instead of multicast\n"
    "  --frames N      frames to show (10), or to record (0: until interrupted)\n"
    "  --seconds S     stop after S seconds\n"
    "  --timeout S     seconds to wait for the frames to show, or for the first to record (5)\n"
    "  --record FILE   write every frame received to FILE, a motion file for\n"
    "                  orra-vorlink-sim --motion-file, until --frames, --seconds or Ctrl-C\n"
    "  --json          JSON lines instead of a summary; each frame with \"latency\":\n"
    "                  {\"serverMs\", \"exposureToReceiveMs\"} when the server's clock is known\n"
    "  --help          this text\n"
    "Exit status: 0 success, 1 no connection, no frame in time or the file cannot be written,\n"
    "2 bad options.\n";

// Returns 2, the bad-option status that kUsage promises.
int BadOption(const std::string& message) {
    std::fprintf(stderr, "orra-vorlink-probe: %s\n(see --help)\n", message.c_str());
    return 2;
}

std::string JsonText(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        switch (*p) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (*p < 0x20 || *p >= 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
                    out += escaped;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out + "\"";
}

// JSON has no literal for NaN or infinity, so those become null. Otherwise %.*g prints the given
// number of significant digits: 0.1 with 17 digits prints 0.10000000000000001, enough to read the
// same double back.
std::string JsonNumber(double value, int digits) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Nine significant digits are enough for any float to read back unchanged.
std::string F32(float value) {
    return JsonNumber(value, 9);
}

// Converts fractional seconds to the steady clock's own tick, truncating toward zero; ParseSeconds
// caps the input so the result stays in range.
std::chrono::steady_clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// The whole text must be a number above zero and at most 31 days. "5s" fails because end stops at
// 's', "0" fails the positive test, and NaN fails it too because every comparison with NaN is
// false.
bool ParseSeconds(const char* text, double* out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || value > 31 * 86400.0) {
        return false;
    }
    *out = value;
    return true;
}

std::string Dotted(const uint8_t bytes[4]) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// latency: null when unknown, and the member is left out.
std::string FrameJson(const QueuedFrame& f, const FrameLatency* latency) {
    // Members come in a fixed order; the stream timestamp uses 17 digits so a double survives the
    // round trip.
    std::string out = "{\"frameNumber\":" + std::to_string(f.frameNumber) +
                      ",\"timestamp\":" + JsonNumber(f.timestamp, 17) + ",\"rigidBodies\":[";
    // A comma goes before every rigid body but the first.
    for (size_t i = 0; i < f.rigidBodies.size(); ++i) {
        const RigidBodyData& b = f.rigidBodies[i];
        out += std::string(i ? "," : "") + "{\"id\":" + std::to_string(b.id) +
               ",\"x\":" + F32(b.x) + ",\"y\":" + F32(b.y) + ",\"z\":" + F32(b.z) +
               ",\"qx\":" + F32(b.qx) + ",\"qy\":" + F32(b.qy) + ",\"qz\":" + F32(b.qz) +
               ",\"qw\":" + F32(b.qw) + ",\"meanError\":" + F32(b.meanError) +
               ",\"params\":" + std::to_string(b.params) + "}";
    }
    out += "],\"labeledMarkerCount\":" + std::to_string(f.labeledMarkerCount) +
           ",\"skeletonCount\":" + std::to_string(f.skeletonCount) +
           ",\"forcePlateCount\":" + std::to_string(f.forcePlateCount) +
           ",\"deviceCount\":" + std::to_string(f.deviceCount) +
           ",\"timecode\":" + std::to_string(f.timecode) +
           ",\"timecodeSubframe\":" + std::to_string(f.timecodeSubframe) + ",\"hostStamps\":[" +
           std::to_string(f.hostStamps[0]) + "," + std::to_string(f.hostStamps[1]) + "," +
           std::to_string(f.hostStamps[2]) + "],\"params\":" + std::to_string(f.params);
    // The latency object appears only when the caller could measure latency for this frame;
    // otherwise the member is absent rather than null.
    if (latency != nullptr) {
        out += ",\"latency\":{\"serverMs\":" + JsonNumber(latency->serverMs, 6) +
               ",\"exposureToReceiveMs\":" + JsonNumber(latency->exposureToReceiveMs, 6) + "}";
    }
    // A frame that carries a timecode shows it read too, as the last member.
    if (SmpteTimecode::Carried(f.timecode, f.timecodeSubframe)) {
        out += ",\"smpte\":\"" + SmpteTimecode::Unpack(f.timecode, 0).Format() + "\"";
    }
    return out + "}";
}

// The first and the last timecode of the frames that carried one, for the summary.
struct TimecodeSpan {
    bool any = false;
    SmpteTimecode first;
    SmpteTimecode last;

    // Frames without a timecode are ignored. last is overwritten on each carried timecode and
    // first only on the first, so timecodes A, none, B give first A and last B.
    void Note(const QueuedFrame& f) {
        if (!SmpteTimecode::Carried(f.timecode, f.timecodeSubframe)) {
            return;
        }
        last = SmpteTimecode::Unpack(f.timecode, f.timecodeSubframe);
        if (!any) {
            first = last;
            any = true;
        }
    }
    void Print() const {
        if (any) {
            std::printf("Timecode      first %s, last %s\n", first.Format().c_str(),
                        last.Format().c_str());
        }
    }
    // Returns a fragment starting with a comma, to be spliced into an enclosing object, or an
    // empty string when no frame carried a timecode.
    std::string Json() const {
        return any ? ",\"smpte\":{\"first\":\"" + first.Format() + "\",\"last\":\"" +
                         last.Format() + "\"}"
                   : std::string();
    }
};

struct RecordSettings {
    std::string path;
    // frames and seconds both use 0 for no limit; timeoutSeconds bounds only the wait for the
    // first frame.
    long long frames = 0;  // 0: no limit
    double seconds = 0.0;  // 0: no limit
    double timeoutSeconds = 5.0;
    bool json = false;
};

// Writes every frame the tracking interface queues until the frame count, the time or a signal
// ends the recording, then closes the file whole. Returns the exit status.
int Record(VorlinkInterface& tracking, orra::tools::MotionFileWriter& writer,
           const RecordSettings& settings) {
    using Clock = std::chrono::steady_clock;
    auto frame = std::make_unique<QueuedFrame>();
    FrameQueue& queue = tracking.GetFrameQueue();
    long long recorded = 0;
    double firstTimestamp = 0.0;
    double lastTimestamp = 0.0;
    TimecodeSpan timecodes;
    // Turns false at the first failed write or flush; both loops then stop, but the file is still
    // closed below.
    bool written = true;
    // The queue takes its lock for each Pop; the file is written without it, so a slow disk
    // never holds up the receiving thread.
    auto drain = [&] {
        // The limit and write state are tested before Pop, so once the count is reached or a write
        // failed no further frame is taken off the queue and dropped.
        while (written && (settings.frames == 0 || recorded < settings.frames) &&
               queue.Pop(frame.get())) {
            written = writer.WriteFrame(*frame);
            // The first frame's timestamp starts the stream span reported at the end; with one
            // frame the span is 0.
            if (++recorded == 1) {
                firstTimestamp = frame->timestamp;
            }
            lastTimestamp = frame->timestamp;
            timecodes.Note(*frame);
        }
    };
    if (!settings.json) {
        std::fprintf(stderr, "orra-vorlink-probe: recording to %s (Ctrl-C ends)\n",
                     settings.path.c_str());
    }
    const Clock::time_point start = Clock::now();
    // Applies only while nothing has been recorded: once one frame arrives, only end, the count or
    // a signal stops the recording.
    const Clock::time_point firstDeadline = start + Seconds(settings.timeoutSeconds);
    const Clock::time_point end =
        settings.seconds > 0.0 ? start + Seconds(settings.seconds) : Clock::time_point::max();
    Clock::time_point lastFlush = start;
    while (!gInterrupted && written && (settings.frames == 0 || recorded < settings.frames)) {
        const Clock::time_point now = Clock::now();
        if (now >= end || (recorded == 0 && now >= firstDeadline)) {
            break;
        }
        drain();
        // Flushing happens at most once per interval of the loop's own clock; a failed flush
        // counts as a failed write.
        if (written && now - lastFlush >= kRecordFlushInterval) {
            written = writer.Flush();
            lastFlush = now;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    tracking.Uninit();
    // What arrived before the connection closed belongs to the recording too.
    drain();
    std::string error;
    // Close is called first and always runs, even after a failed write, so the file is closed in
    // every case; the fallback message covers a failure Close gave no text for.
    if (!writer.Close(&error) || !written) {
        std::fprintf(stderr, "orra-vorlink-probe: %s\n",
                     error.empty() ? ("cannot write " + settings.path).c_str() : error.c_str());
        return 1;
    }
    if (settings.json) {
        std::printf("{\"recorded\":{\"file\":%s,\"frames\":%lld,\"seconds\":%s%s}}\n",
                    JsonText(settings.path.c_str()).c_str(), recorded,
                    JsonNumber(lastTimestamp - firstTimestamp, 17).c_str(),
                    timecodes.Json().c_str());
    } else {
        std::printf("%lld frames recorded to %s, %.4f s of stream\n", recorded,
                    settings.path.c_str(), lastTimestamp - firstTimestamp);
        timecodes.Print();
    }
    // Reached after the summary and the closed file, so zero frames still leave a complete file
    // but give status 1, as does an interrupt before any frame.
    if (recorded == 0) {
        std::fprintf(stderr, "orra-vorlink-probe: connected, but no frame arrived within %g s\n",
                     settings.timeoutSeconds);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (orra::printVersionIfAsked(argc, argv, "orra-vorlink-probe")) {
        return 0;
    }
    std::string server = "127.0.0.1";
    std::string local;
    bool localGiven = false;
    bool unicast = false;
    bool json = false;
    bool framesGiven = false;
    long long frames = 10;
    double seconds = 0.0;
    double timeoutSeconds = 5.0;
    std::string recordPath;
    // Options that take a value consume the next argument through ++i; flags stand alone.
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        uint32_t address = 0;
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--unicast") {
            unicast = true;
        } else if (option == "--json") {
            json = true;
        } else if (option != "--server" && option != "--local" && option != "--frames" &&
                   option != "--timeout" && option != "--seconds" && option != "--record") {
            return BadOption("unknown option " + option);
        } else if (i + 1 >= argc) {
            return BadOption(option + " needs a value");
        } else {
            const char* v = argv[++i];
            if (option == "--server" || option == "--local") {
                if (!orra::platform::ParseIpv4(v, &address)) {
                    return BadOption(option + ": not an IPv4 address: " + v);
                }
                (option == "--server" ? server : local) = v;
                localGiven = localGiven || option == "--local";
            } else if (option == "--frames") {
                // Accepts 0 to one billion; 0 is only valid with --record, checked after the loop.
                if (!orra::tools::ParseInteger(v, 0, 1000000000, &frames)) {
                    return BadOption("--frames: a count of 0 or more, got " + std::string(v));
                }
                framesGiven = true;
            } else if (option == "--record") {
                if (*v == '\0') {
                    return BadOption("--record: a file name");
                }
                recordPath = v;
            } else if (!ParseSeconds(v, option == "--timeout" ? &timeoutSeconds : &seconds)) {
                return BadOption(option + ": a positive number of seconds, got " + std::string(v));
            }
        }
    }
    const bool record = !recordPath.empty();
    // Recording defaults to no frame limit, while showing defaults to 10 frames.
    if (record && !framesGiven) {
        frames = 0;
    }
    // Showing with no frame limit would never end on its own, so it is refused.
    if (frames == 0 && !record) {
        return BadOption("--frames 0 keeps going only with --record");
    }
    // A server on loopback is reached through the loopback interface unless --local says
    // otherwise; for any other server local stays empty and Init gets nullptr.
    if (!localGiven && server == "127.0.0.1") {
        local = "127.0.0.1";
    }

    // Ctrl-C ends a recording with the file whole; the loops below look at the flag. A second
    // Ctrl-C ends the program at once.
    struct sigaction action;
    // Zeroing leaves the blocked-signal mask empty and sets no flags besides SA_RESETHAND.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto tracking = std::make_unique<VorlinkInterface>(unicast ? 1 : 0);
    HostInfo host;
    if (!tracking->Init(local.empty() ? nullptr : local.c_str(), server.c_str(), &host)) {
        std::fprintf(stderr, "orra-vorlink-probe: cannot connect to %s (%s)\n", server.c_str(),
                     unicast ? "unicast" : "multicast");
        return 1;
    }
    DataDescriptions* descriptions = nullptr;
    // The loop is bounded by both the returned count and kMaxDataDescriptions, and keeps only
    // rigid-body entries with a body attached.
    int32_t count = tracking->GetDataDescriptions(&descriptions);
    std::vector<std::pair<std::string, int32_t>> bodies;
    for (int32_t i = 0; descriptions != nullptr && i < count && i < kMaxDataDescriptions; ++i) {
        const DataDescription& entry = descriptions->descriptions[i];
        if (entry.type == Descriptor_RigidBody && entry.rigidBody != nullptr) {
            bodies.emplace_back(entry.rigidBody->name, entry.rigidBody->id);
        }
    }
    bool rateAnswered = false;
    bool unitsAnswered = false;
    // The answered flags tell whether the server replied; the returned value is printed either
    // way, marked as a default when it did not.
    double rate = tracking->RequestFrameRate(&rateAnswered);
    double units = tracking->RequestUnitsToMillimeters(&unitsAnswered);

    if (json) {
        std::string line =
            "{\"server\":{\"hostApp\":" + JsonText(host.hostApp) + ",\"hostVersion\":\"" +
            Dotted(host.hostVersion) + "\",\"protocolVersion\":\"" + Dotted(host.protocolVersion) +
            "\",\"hostIP\":\"" + Dotted(host.hostIP) +
            "\",\"hostName\":" + JsonText(host.hostName) +
            "},\"frameRate\":" + JsonNumber(rate, 17) +
            ",\"frameRateAnswered\":" + (rateAnswered ? "true" : "false") +
            ",\"unitsToMillimeters\":" + JsonNumber(units, 17) +
            ",\"unitsAnswered\":" + (unitsAnswered ? "true" : "false") + ",\"rigidBodies\":[";
        for (size_t i = 0; i < bodies.size(); ++i) {
            line += std::string(i ? "," : "") + "{\"name\":" + JsonText(bodies[i].first.c_str()) +
                    ",\"id\":" + std::to_string(bodies[i].second) + "}";
        }
        std::printf("%s]}\n", line.c_str());
    } else {
        std::printf("Server        %s %s at %s%s%s%s\n", host.hostApp,
                    Dotted(host.hostVersion).c_str(), Dotted(host.hostIP).c_str(),
                    host.hostName[0] ? " (" : "", host.hostName, host.hostName[0] ? ")" : "");
        std::printf("Protocol      %s, %s\n", Dotted(host.protocolVersion).c_str(),
                    unicast ? "unicast" : "multicast");
        std::printf("Frame rate    %g fps%s\n", rate,
                    rateAnswered ? "" : " (not answered, default)");
        std::printf("Units         %g mm per unit%s\n", units,
                    unitsAnswered ? "" : " (not answered, default)");
        std::printf("Rigid bodies  %zu\n", bodies.size());
        for (const auto& body : bodies) {
            std::printf("  %-24s id %d\n", body.first.c_str(), body.second);
        }
    }
    std::fflush(stdout);

    if (record) {
        // A signal during connection or the printout ends here with status 1, before any file is
        // created.
        if (gInterrupted) {
            tracking->Uninit();
            return 1;
        }
        // Opened only now, so a server that cannot be reached leaves an earlier file alone.
        orra::tools::MotionFileWriter writer;
        std::string error;
        std::vector<orra::tools::MotionBody> named;
        for (const auto& body : bodies) {
            named.push_back(orra::tools::MotionBody{body.first, body.second});
        }
        if (!writer.Open(recordPath, &error) ||
            !writer.WriteHeader(rateAnswered ? rate : 0.0, unitsAnswered ? units : 0.0, named,
                                true)) {
            std::fprintf(stderr, "orra-vorlink-probe: %s\n",
                         error.empty() ? ("cannot write " + recordPath).c_str() : error.c_str());
            tracking->Uninit();
            return 1;
        }
        RecordSettings settings;
        settings.path = recordPath;
        settings.frames = frames;
        settings.seconds = seconds;
        settings.timeoutSeconds = timeoutSeconds;
        settings.json = json;
        return Record(*tracking, writer, settings);
    }

    auto frame = std::make_unique<QueuedFrame>();
    FrameQueue& queue = tracking->GetFrameQueue();
    long long shown = 0;
    double firstTimestamp = 0.0;
    double lastTimestamp = 0.0;
    TimecodeSpan timecodes;
    // The display is bounded by the smaller of --seconds and --timeout: --seconds 2 with the
    // default timeout stops after 2 s, --seconds 10 after 5 s.
    const double limit = seconds > 0.0 ? std::min(seconds, timeoutSeconds) : timeoutSeconds;
    const auto deadline = std::chrono::steady_clock::now() + Seconds(limit);
    // Over the last few seconds of the frames shown, by their receipt times.
    RunningPercentiles serverTimes(kLatencyWindowSeconds);
    RunningPercentiles exposureTimes(kLatencyWindowSeconds);
    uint64_t lastReceipt = 0;
    while (!gInterrupted && shown < frames && std::chrono::steady_clock::now() < deadline) {
        // When the guard does not hold the lock, this round takes nothing and the loop sleeps and
        // tries again; the lock is released before stdout is flushed.
        FrameQueueLock guard(queue);
        if (guard.held()) {
            while (shown < frames && queue.Pop(frame.get())) {
                ++shown;
                if (shown == 1) {
                    firstTimestamp = frame->timestamp;
                }
                lastTimestamp = frame->timestamp;
                timecodes.Note(*frame);
                FrameLatency latency;
                // Only frames with a measurable latency add samples; lastReceipt follows the
                // newest such frame and serves as the reference time of the percentile window.
                const bool known = tracking->MeasureLatency(*frame, &latency);
                if (known) {
                    serverTimes.Add(frame->receiveTime, latency.serverMs);
                    exposureTimes.Add(frame->receiveTime, latency.exposureToReceiveMs);
                    lastReceipt = frame->receiveTime;
                }
                if (json) {
                    std::printf("%s\n", FrameJson(*frame, known ? &latency : nullptr).c_str());
                } else {
                    std::printf("Frame %-8d t=%.4f s  %d rigid bodies", frame->frameNumber,
                                frame->timestamp, static_cast<int>(frame->rigidBodies.size()));
                    if (!frame->rigidBodies.empty()) {
                        const RigidBodyData& b = frame->rigidBodies[0];
                        std::printf("  id %d at (%.4f, %.4f, %.4f)", b.id, b.x, b.y, b.z);
                    }
                    std::printf("\n");
                }
            }
            guard.unlock();
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    tracking->Uninit();
    // A connection that delivered nothing within the limit is a failure, status 1.
    if (shown == 0) {
        std::fprintf(stderr, "orra-vorlink-probe: connected, but no frame arrived within %g s\n",
                     limit);
        return 1;
    }
    if (!json) {
        std::printf("%lld frames received, %.4f s of stream\n", shown,
                    lastTimestamp - firstTimestamp);
        timecodes.Print();
        double server50 = 0.0;
        double server99 = 0.0;
        double exposure50 = 0.0;
        double exposure99 = 0.0;
        // The latency line is printed only when all four percentiles are available; otherwise the
        // unknown line is printed.
        if (serverTimes.Percentile(50.0, lastReceipt, &server50) &&
            serverTimes.Percentile(99.0, lastReceipt, &server99) &&
            exposureTimes.Percentile(50.0, lastReceipt, &exposure50) &&
            exposureTimes.Percentile(99.0, lastReceipt, &exposure99)) {
            std::printf(
                "Latency       server p50 %.3f ms, p99 %.3f ms; exposure to receipt p50 "
                "%.3f ms, p99 %.3f ms (%zu frames)\n",
                server50, server99, exposure50, exposure99, serverTimes.Count(lastReceipt));
        } else {
            std::printf(
                "Latency       unknown (no clock frequency or no stamps from the server, "
                "or no echo answered yet)\n");
        }
    }
    // Fewer frames than asked is only reported; the exit status stays 0 because at least one frame
    // arrived.
    if (shown < frames) {
        std::fprintf(stderr, "orra-vorlink-probe: only %lld of %lld frames within %g s\n", shown,
                     frames, limit);
    }
    return 0;
}
