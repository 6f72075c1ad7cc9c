// orra-vorlink-probe: connects to a tracking server through the system's own tracking interface
// and reports what it offers, so operators can check that the stream reaches this machine.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/UdpSocket.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/VorlinkInterface.h"

#include "common/NumberArgument.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

const char kUsage[] =
    "Usage: orra-vorlink-probe [options]\n"
    "Connects to a tracking server and reports what it streams.\n"
    "  --server IP     server address (127.0.0.1)\n"
    "  --local IP      local interface address (127.0.0.1 for a local server, else automatic)\n"
    "  --unicast       unicast connection instead of multicast\n"
    "  --frames N      frames to show (10)\n"
    "  --timeout S     seconds to wait for them (5)\n"
    "  --json          JSON lines instead of a summary\n"
    "  --help          this text\n"
    "Exit status: 0 success, 1 no connection or no frame in time, 2 bad options.\n";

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

std::string JsonNumber(double value, int digits) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string F32(float value) {
    return JsonNumber(value, 9);
}

std::string Dotted(const uint8_t bytes[4]) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string FrameJson(const MocapFrameOfData& f) {
    std::string out = "{\"frameNumber\":" + std::to_string(f.frameNumber) +
                      ",\"timestamp\":" + JsonNumber(f.timestamp, 17) + ",\"rigidBodies\":[";
    for (int i = 0; i < f.rigidBodyCount && i < kMaxRigidBodies; ++i) {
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
           std::to_string(f.hostStamps[2]) + "],\"params\":" + std::to_string(f.params) + "}";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server = "127.0.0.1";
    std::string local;
    bool localGiven = false;
    bool unicast = false;
    bool json = false;
    long long frames = 10;
    double timeoutSeconds = 5.0;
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
                   option != "--timeout") {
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
                if (!orra::tools::ParseInteger(v, 1, 1000000, &frames)) {
                    return BadOption("--frames: a count of 1 or more, got " + std::string(v));
                }
            } else {
                char* end = nullptr;
                timeoutSeconds = std::strtod(v, &end);
                if (end == v || *end != '\0' || !(timeoutSeconds > 0.0) || timeoutSeconds > 86400) {
                    return BadOption("--timeout: a positive number of seconds, got " +
                                     std::string(v));
                }
            }
        }
    }
    if (!localGiven && server == "127.0.0.1") {
        local = "127.0.0.1";
    }

    auto tracking = std::make_unique<VorlinkInterface>(unicast ? 1 : 0);
    HostInfo host;
    if (!tracking->Init(local.empty() ? nullptr : local.c_str(), server.c_str(), &host)) {
        std::fprintf(stderr, "orra-vorlink-probe: cannot connect to %s (%s)\n", server.c_str(),
                     unicast ? "unicast" : "multicast");
        return 1;
    }
    DataDescriptions* descriptions = nullptr;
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

    auto frame = std::make_unique<MocapFrameOfData>();
    FrameQueue& queue = tracking->GetFrameQueue();
    long long shown = 0;
    double firstTimestamp = 0.0;
    double lastTimestamp = 0.0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    while (shown < frames && std::chrono::steady_clock::now() < deadline) {
        FrameQueueLock guard(queue);
        if (guard.held()) {
            while (shown < frames && queue.Pop(frame.get())) {
                ++shown;
                if (shown == 1) {
                    firstTimestamp = frame->timestamp;
                }
                lastTimestamp = frame->timestamp;
                if (json) {
                    std::printf("%s\n", FrameJson(*frame).c_str());
                } else {
                    std::printf("Frame %-8d t=%.4f s  %d rigid bodies", frame->frameNumber,
                                frame->timestamp, frame->rigidBodyCount);
                    if (frame->rigidBodyCount > 0) {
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
    if (shown == 0) {
        std::fprintf(stderr, "orra-vorlink-probe: connected, but no frame arrived within %g s\n",
                     timeoutSeconds);
        return 1;
    }
    if (!json) {
        std::printf("%lld frames received, %.4f s of stream\n", shown,
                    lastTimestamp - firstTimestamp);
    }
    if (shown < frames) {
        std::fprintf(stderr, "orra-vorlink-probe: only %lld of %lld frames within %g s\n", shown,
                     frames, timeoutSeconds);
    }
    return 0;
}
