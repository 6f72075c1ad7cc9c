/*
 * Runs a simulated tracking server on two threads, started by start and joined by stop. ServeLoop
 * answers pings, requests, model-definition requests and echoes on the command socket; it records
 * each client that pings or keeps alive and can hold request answers back. StreamLoop packs frames
 * at the configured rate and sends them to the multicast group, or to every recorded client in
 * unicast. StreamLoop can also replace some of them with malformed datagrams. stopMutex_ and
 * stopCondition_ carry both the stop request and the finished flag, and clientsMutex_ guards the
 * client list that both threads use.
 */
#include "VorlinkSimulator.h"
#include "GarbageDatagrams.h"
#include "common/HandheldMotion.h"
#include "common/NumberArgument.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>

#include "platform/net/SocketError.h"
#include "platform/net/ThreadControl.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/VorlinkMessages.h"
#include "vorlink/VorlinkPacker.h"

namespace net = orra::platform;

namespace {

// This is the longest the serve loop blocks on the command socket before it checks stopServe_ and
// any due late answers again.
constexpr auto kServeWait = std::chrono::milliseconds(100);
constexpr double kOrbitRadius = 2.0;         // metres
constexpr double kOrbitHeight = 1.5;         // metres
constexpr double kOrbitPeriodSeconds = 8.0;  // one lap; the heading crosses +/-180 each lap
constexpr double kPi = 3.14159265358979323846;

bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
    return orra::tools::ParseInteger(text.c_str(), min, max, out);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // getline drops a trailing empty field, so it is added back here. Then "1.2." gives three
    // parts, and ParseProtocol rejects it instead of reading "1.2".
    if (!text.empty() && text.back() == separator) {
        parts.push_back(std::string());
    }
    return parts;
}

void OrbitPose(double seconds, int index, RigidBodyData& body) {
    // Each body's phase is offset by 0.7 rad per index, so the bodies spread around the circle. At
    // 8 s per lap, seconds = 2 puts body 0 a quarter lap in.
    double phase = 2.0 * kPi * seconds / kOrbitPeriodSeconds + 0.7 * index;
    body.x = static_cast<float>(kOrbitRadius * std::cos(phase));
    body.y = static_cast<float>(kOrbitHeight + 0.1 * std::sin(3.0 * phase));
    body.z = static_cast<float>(kOrbitRadius * std::sin(phase));
    // Facing the centre: the heading turns once per lap and so crosses the +/-180 seam.
    double heading = std::remainder(-phase - kPi / 2.0, 2.0 * kPi);
    double pitch = 0.15 * std::sin(phase);
    // Heading about +Y, then pitch about the rotated X.
    double ch = std::cos(heading / 2), sh = std::sin(heading / 2);
    double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    // These components are the product of the heading quaternion about Y and the pitch quaternion
    // about X. With zero pitch they reduce to (0, sin h/2, 0, cos h/2).
    body.qx = static_cast<float>(ch * sp);
    body.qy = static_cast<float>(sh * cp);
    body.qz = static_cast<float>(-sh * sp);
    body.qw = static_cast<float>(ch * cp);
}

}  // namespace

// The clock is built with origin 0, so its drift is measured from construction, not from start().
VorlinkSimulator::VorlinkSimulator(const VorlinkSimulatorOptions& options)
    : options_(options),
      clock_(options.clockFrequency, options.clockOffsetSeconds, options.clockDriftPpm) {}

VorlinkSimulator::~VorlinkSimulator() {
    stop();
}

// Writes a printf-style line to stderr with the tool's prefix; nothing is written when quiet is
// set.
void VorlinkSimulator::Say(const char* format, ...) {
    if (options_.quiet) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::fputs("[orra-vorlink-sim] ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// Addresses are parsed before any socket opens. Any socket failure closes both sockets and leaves
// error_ holding the OS error code, its name and its text.
bool VorlinkSimulator::start() {
    if (!net::ParseIpv4(options_.address.c_str(), &address_)) {
        error_ = "bad server address " + options_.address;
        return false;
    }
    if (!options_.unicast && !net::ParseIpv4(options_.multicastGroup.c_str(), &group_)) {
        error_ = "bad multicast group " + options_.multicastGroup;
        return false;
    }
    auto fail = [this](const char* what) {
        net::SocketError e = net::LastSocketError();
        error_ = std::string(what) + ": socket error " + std::to_string(e.code) + " (" +
                 net::WsaErrorName(e.code) + "): " + e.text;
        commandSocket_.Close();
        dataSocket_.Close();
        return false;
    };
    if (!commandSocket_.Open() || !commandSocket_.Bind(address_, options_.commandPort)) {
        return fail("command socket");
    }
    // Frames leave from the server's own address, so clients can tell servers apart.
    if (!dataSocket_.Open() || !dataSocket_.Bind(address_, 0)) {
        return fail("data socket");
    }
    // Multicast loopback is turned on so that receivers on this host also get the group's
    // datagrams.
    if (!options_.unicast &&
        (!dataSocket_.SetMulticastInterface(address_) || !dataSocket_.SetMulticastLoop(true))) {
        return fail("multicast sender");
    }
    // The result is not checked, so a platform limit below 1 MiB does not stop start.
    dataSocket_.SetSendBufferSize(1 << 20);
    {
        // stopping_ is reset under stopMutex_ because StreamLoop and waitFinished read it under
        // that mutex. Together with finished_, this lets a stopped simulator be started again.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = false;
    }
    stopServe_ = false;
    finished_ = false;
    serveThread_ = std::thread(&VorlinkSimulator::ServeLoop, this);
    streamThread_ = std::thread(&VorlinkSimulator::StreamLoop, this);
    Say("%s %d.%d on %s:%u, %s on %s:%u at %.1f Hz", options_.app.c_str(), options_.protocolMajor,
        options_.protocolMinor, options_.address.c_str(), options_.commandPort,
        options_.unicast ? "unicast" : "multicast",
        options_.unicast ? "each client" : options_.multicastGroup.c_str(), options_.dataPort,
        options_.rate);
    return true;
}

// stopping_ is set under the mutex and then notified, so StreamLoop wakes from its frame wait at
// once. ServeLoop notices stopServe_ within one kServeWait. The sockets close only after both
// threads have joined.
void VorlinkSimulator::stop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopCondition_.notify_all();
    stopServe_ = true;
    if (streamThread_.joinable()) {
        streamThread_.join();
    }
    if (serveThread_.joinable()) {
        serveThread_.join();
    }
    commandSocket_.Close();
    dataSocket_.Close();
}

// Returns true once StreamLoop has left its loop normally. After a stop or a timeout it returns
// finished_ as it stands then.
bool VorlinkSimulator::waitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCondition_.wait_for(lock, timeout, [this] { return finished_.load() || stopping_; });
    return finished_;
}

// Returns a copy taken under the lock, so StreamLoop sends to clients without holding
// clientsMutex_ during the sends.
std::vector<SimulatorClient> VorlinkSimulator::clients() {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return clients_;
}

// The server identity and the model-definition reply are built once. Each pass of the loop sends
// the late answers that are due, then waits for a command no longer than the next late answer,
// decodes its header and builds a reply.
void VorlinkSimulator::ServeLoop() {
    net::SetCurrentThreadName("Sim Serve");
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMessageBufferBytes]);
    VorlinkMessage reply;
    std::vector<uint8_t> payload;
    // The packers take the protocol version in this form: major, minor, then two zero bytes.
    const uint8_t version[4] = {options_.protocolMajor, options_.protocolMinor, 0, 0};
    SenderInfo self;
    std::strncpy(self.name, options_.app.c_str(), sizeof self.name - 1);
    std::memcpy(self.version, options_.appVersion, 4);
    std::memcpy(self.protocolVersion, version, 4);
    uint8_t groupBytes[4];
    std::memcpy(groupBytes, &group_, 4);

    // The model definitions do not change while the simulator runs.
    std::unique_ptr<DataDescriptions> table(new DataDescriptions());
    // Bodies beyond kMaxDataDescriptions are left out of the model definitions.
    table->count =
        static_cast<int32_t>(std::min<size_t>(options_.bodies.size(), kMaxDataDescriptions));
    for (int i = 0; i < table->count; ++i) {
        DataDescription& entry = table->descriptions[i];
        entry.type = Descriptor_RigidBody;
        entry.rigidBody = new RigidBodyDescription();
        std::strncpy(entry.rigidBody->name, options_.bodies[i].name.c_str(),
                     sizeof entry.rigidBody->name - 1);
        entry.rigidBody->id = options_.bodies[i].id;
        entry.rigidBody->parentId = -1;
    }
    std::vector<uint8_t> modelDefinitions;
    PackModelDefinitions(*table, version, modelDefinitions);

    // Late answers waiting for their time, oldest first.
    struct LateAnswer {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
        // The sender's address and port are copied from the request, so the late answer still goes
        // back to that sender after later datagrams overwrite from and fromPort.
        uint32_t address;
        uint16_t port;
    };
    std::deque<LateAnswer> late;
    // Counts the delayed answers so far; this count drives the spread of delays below.
    uint64_t delayed = 0;
    const auto delaySpan = options_.answerDelayMax - options_.answerDelayMin;

    while (!stopServe_) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kServeWait);
        // Sends every answer that is due, oldest first. The deque stays ordered by due time
        // because each new entry is clamped to the due time of the one at the back.
        while (!late.empty() && late.front().due <= std::chrono::steady_clock::now()) {
            commandSocket_.SendTo(late.front().bytes.data(), late.front().bytes.size(),
                                  late.front().address, late.front().port);
            late.pop_front();
        }
        if (!late.empty()) {
            // Rounding up means the wait cannot end just short of the due time. Rounding down
            // could spin through zero-millisecond waits until the answer is due.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                      late.front().due - std::chrono::steady_clock::now()));
        }
        int ready = commandSocket_.WaitReadable(wait);
        // A timeout or a wait error both go round the loop again, which also checks stopServe_
        // again.
        if (ready <= 0) {
            continue;
        }
        uint32_t from = 0;
        uint16_t fromPort = 0;
        long received =
            commandSocket_.ReceiveFrom(buffer.get(), kMessageBufferBytes, &from, &fromPort);
        uint16_t id = 0;
        uint16_t bytes = 0;
        // Failed receives, and datagrams whose header ReadMessageHeader rejects, are dropped
        // without a reply.
        if (received < 0 ||
            !ReadMessageHeader(buffer.get(), static_cast<size_t>(received), &id, &bytes)) {
            continue;
        }
        const uint8_t* body = buffer.get() + kMessageHeaderBytes;
        bool send = true;
        switch (id) {
            case VLK_PING:
            // Pings and keepalives both record the sender's address and port once; a linear scan
            // finds duplicates.
            case VLK_KEEPALIVE: {
                {
                    std::lock_guard<std::mutex> lock(clientsMutex_);
                    bool known = false;
                    for (const SimulatorClient& c : clients_) {
                        known = known || (c.address == from && c.port == fromPort);
                    }
                    if (!known) {
                        clients_.push_back(SimulatorClient{from, fromPort});
                    }
                }
                if (id == VLK_KEEPALIVE) {
                    ++keepalives_;
                    send = false;
                    break;
                }
                // hellos_ counts pings from all clients together. With answerHelloFrom set to 3,
                // the first two pings get no answer and the third does.
                uint64_t hello = ++hellos_;
                if (static_cast<int64_t>(hello) < options_.answerHelloFrom) {
                    send = false;
                    break;
                }
                // When connectionInfo is unset it defaults to true for protocol major 3 and above.
                // The multicast flag is 0 in unicast and 1 in multicast.
                BuildServerInfo(
                    reply, self, options_.connectionInfo.value_or(options_.protocolMajor >= 3),
                    clock_.Frequency(), options_.dataPort, options_.unicast ? 0 : 1, groupBytes);
                break;
            }
            case VLK_REQUEST: {
                ++requests_;
                if (!options_.answerRequests) {
                    send = false;
                    break;
                }
                // strnlen bounds the request name by the header's byte count, so a name without a
                // terminator is read no further than that.
                std::string text(reinterpret_cast<const char*>(body),
                                 strnlen(reinterpret_cast<const char*>(body), bytes));
                float value = 0.0f;
                if (text == "FrameRate") {
                    value = static_cast<float>(options_.rate);
                } else if (text == "UnitsToMillimeters") {
                    value = options_.unitsToMillimeters;
                } else {
                    // Unknown names get an unrecognized-request reply; as a VLK_REQUEST answer it
                    // can still be delayed below.
                    BuildUnrecognizedRequest(reply);
                    break;
                }
                uint8_t answer[4];
                std::memcpy(answer, &value, 4);
                // floatAnswerBytes is clamped to 0..4 and can send a short answer. For example, 2
                // sends only the first two bytes of the float's memory.
                int answerBytes = std::max(0, std::min(options_.floatAnswerBytes, 4));
                BuildResponse(reply, answer, static_cast<size_t>(answerBytes));
                break;
            }
            case VLK_REQUEST_MODELDEF:
                if (!options_.answerModelDefinitions) {
                    send = false;
                    break;
                }
                BuildWithPayload(reply, VLK_MODELDEF, modelDefinitions);
                break;
            case VLK_ECHOREQUEST: {
                ++echoes_;
                uint64_t clientCounter = 0;
                // A payload shorter than 8 bytes echoes counter 0. The reply pairs the client's
                // counter with the server clock's reading now.
                if (bytes >= 8) {
                    std::memcpy(&clientCounter, body, 8);
                }
                BuildEchoResponse(reply, clientCounter, clock_.Now());
                break;
            }
            default:
                send = false;
                break;
        }
        // Only VLK_REQUEST answers are delayed, and only when answerDelayMax is positive.
        if (send && id == VLK_REQUEST && options_.answerDelayMax.count() > 0) {
            // Spread over the range but never overtaking an earlier answer.
            auto delay = options_.answerDelayMin;
            if (delaySpan.count() > 0) {
                // The delay steps by 7 ms modulo span + 1. With a minimum of 10 and a maximum of
                // 20, successive delays are 10, 17, 13, 20 and 16 ms.
                delay += std::chrono::milliseconds((delayed++ * 7) % (delaySpan.count() + 1));
            }
            auto due = std::chrono::steady_clock::now() + delay;
            // Clamping to the due time of the last entry keeps answers in arrival order and the
            // deque sorted.
            if (!late.empty() && due < late.back().due) {
                due = late.back().due;
            }
            late.push_back(
                LateAnswer{due, std::vector<uint8_t>(reply.data(), reply.data() + reply.size()),
                           from, fromPort});
        } else if (send) {
            commandSocket_.SendTo(reply.data(), reply.size(), from, fromPort);
        }
    }
}

// Paces frames by an absolute deadline that advances one period per slot. In each slot it either
// sends a malformed datagram or builds, packs and sends the next frame. Frames come from the
// motion rows when there are any, otherwise from the chosen synthetic motion.
void VorlinkSimulator::StreamLoop() {
    net::SetCurrentThreadName("Sim Stream");
    const uint8_t version[4] = {options_.protocolMajor, options_.protocolMinor, 0, 0};
    std::unique_ptr<MocapFrameOfData> frame(new MocapFrameOfData());
    std::vector<uint8_t> payload;
    VorlinkMessage message;
    // A rate of zero or below paces frames at 120 Hz.
    const double rate = options_.rate > 0.0 ? options_.rate : 120.0;
    // The period is truncated to whole nanoseconds, so 120 Hz gives 8333333 ns.
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / rate));
    auto next = std::chrono::steady_clock::now();
    size_t row = 0;
    int64_t index = 0;
    bool lastFrame = false;
    // Laps of the motion file played so far. A server's frame numbers and timestamps only ever
    // grow, and clients derive frame numbers from them: each lap carries on one frame period
    // after the one before, its recorded numbers and times shifted by the lap's length.
    int64_t laps = 0;
    int64_t lapFrames = 0;
    double lapSeconds = 0.0;
    if (!options_.motionRows.empty()) {
        const SimulatedPose& first = options_.motionRows.front();
        const SimulatedPose& last = options_.motionRows.back();
        // For example, with frames 100 to 199, times 0 to 0.99 and the stream at 100 Hz, a lap is
        // 100 frames and 1.0 s. Lap 1 then starts at frame 200, 1.0 s after the first row.
        lapFrames = static_cast<int64_t>(last.frame) - first.frame + 1;
        lapSeconds = (last.timestamp - first.timestamp) + 1.0 / rate;
        // A file whose first or last timestamp is not a number gives laps no length to shift by.
        if (!std::isfinite(lapSeconds)) {
            lapSeconds = 0.0;
        }
    }
    // In unicast each datagram goes to a fresh copy of the client list, so a client that pings
    // mid-run receives from the next datagram on.
    auto send = [&](const uint8_t* bytes, size_t size) {
        if (options_.unicast) {
            for (const SimulatorClient& client : clients()) {
                dataSocket_.SendTo(bytes, size, client.address, client.port);
            }
        } else {
            dataSocket_.SendTo(bytes, size, group_, options_.dataPort);
        }
    };
    // The timecode rate is clamped to 1..SmpteTimecode::kMaxRate before the start count or any
    // timecode is built from it.
    const unsigned timecodeRate =
        std::min(std::max(options_.timecodeRate, 1u), SmpteTimecode::kMaxRate);
    const uint64_t timecodeStart = options_.timecodeStart.FrameCount(timecodeRate);
    uint64_t timecodeFrames = 0;  // timecode frames counted since the start
    uint32_t subframe = 0;
    // One operator per body, each with its own walk.
    std::vector<orra::tools::HandheldMotion> handheld;
    // Seed plus body index gives each body a walk that repeats from run to run. Like the frame
    // itself, this covers at most kMaxRigidBodies bodies.
    if (options_.motion == SimulatedMotion::Handheld) {
        for (size_t b = 0; b < options_.bodies.size() && b < kMaxRigidBodies; ++b) {
            handheld.emplace_back(options_.seed + b);
        }
    }
    // With the default seed, the same pattern of malformed datagrams repeats on every run.
    GarbageDatagrams garbage(options_.garbagePercent);
    std::vector<uint8_t> good;
    std::vector<uint8_t> junk;
    // A frames value of 0 streams until stop is called, or until the motion file ends when it is
    // not looped.
    while (options_.frames == 0 || index < options_.frames) {
        {
            std::unique_lock<std::mutex> lock(stopMutex_);
            // Waits for this slot's deadline unless a stop arrives first. In that case the thread
            // returns without setting finished_.
            if (stopCondition_.wait_until(lock, next, [this] { return stopping_; })) {
                return;
            }
        }
        // Advancing from the previous deadline rather than from now keeps the long-run rate exact;
        // after a late wakeup, the following waits are shorter so the stream catches up.
        next += period;
        // A malformed datagram takes this slot; the next good frame waits for the next one.
        if (options_.garbagePercent > 0.0 && message.size() > 0 && garbage.Due()) {
            // The malformed datagram is made from the last good frame sent, which is why message
            // must be non-empty. index is not advanced, so these slots do not count toward frames.
            good.assign(message.data(), message.data() + message.size());
            garbage.Make(good, &junk);
            send(junk.data(), junk.size());
            ++garbage_;
            continue;
        }
        // Synthetic time is the frame index divided by the rate, so frame 240 at 120 Hz is 2 s.
        double seconds = static_cast<double>(index) / options_.rate;
        // The frame number is -1 when frame numbers are switched off.
        frame->frameNumber =
            options_.frameNumbers ? static_cast<int32_t>(options_.startFrame + index) : -1;
        frame->timecode = 0;
        frame->timecodeSubframe = 0;
        if (!options_.motionRows.empty()) {
            // row points at the first row of the next motion frame, and the loop below consumes
            // that frame's rows.
            const SimulatedPose& first = options_.motionRows[row];
            if (options_.motionTimecodes) {
                frame->timecode = first.timecode;
                frame->timecodeSubframe = first.timecodeSubframe;
            }
            // Recorded numbers are shifted by whole laps. For example, first.frame 100 with
            // lapFrames 100 in lap 2 gives 300.
            if (options_.motionFrameNumbers && options_.frameNumbers) {
                // Wraps as a 32-bit counter does, after years of laps.
                frame->frameNumber =
                    static_cast<int32_t>(static_cast<uint32_t>(first.frame + laps * lapFrames));
            }
            // Later laps add laps times lapSeconds, so timestamps keep rising across the wrap.
            if (options_.motionTimestamps) {
                seconds = laps == 0 ? first.timestamp
                                    : first.timestamp + static_cast<double>(laps) * lapSeconds;
            }
            int count = 0;
            // Rows of the same motion frame fill bodies up to kMaxRigidBodies. Rows without a body
            // are consumed but not sent. Rows past the cap stay and go out as a frame of their own
            // in the next slot.
            for (; row < options_.motionRows.size() &&
                   orra::tools::SameMotionFrame(first, options_.motionRows[row]) &&
                   count < kMaxRigidBodies;
                 ++row) {
                const SimulatedPose& p = options_.motionRows[row];
                if (!p.hasBody) {
                    continue;
                }
                RigidBodyData& body = frame->rigidBodies[count++];
                orra::tools::CopyMotionPose(p, &body);
                body.meanError = 0.0001f;
                body.params = 1;
            }
            // At the end of the file, playback wraps to the first row and counts a lap; without
            // loopMotion, this frame is the last one.
            if (row >= options_.motionRows.size()) {
                row = 0;
                ++laps;
                lastFrame = !options_.loopMotion;
            }
            frame->rigidBodyCount = count;
        } else {
            // Without motion rows, each configured body up to kMaxRigidBodies gets a pose from the
            // motion mode. The fixed mode puts every body at the same still point.
            int count = static_cast<int>(std::min<size_t>(options_.bodies.size(), kMaxRigidBodies));
            frame->rigidBodyCount = count;
            for (int b = 0; b < count; ++b) {
                RigidBodyData& body = frame->rigidBodies[b];
                body.id = options_.bodies[b].id;
                if (options_.motion == SimulatedMotion::Orbit) {
                    OrbitPose(seconds, b, body);
                } else if (options_.motion == SimulatedMotion::Handheld) {
                    orra::tools::CopyHandheldPose(handheld[static_cast<size_t>(b)].At(seconds),
                                                  body);
                } else {
                    body.x = 0.0f;
                    body.y = static_cast<float>(kOrbitHeight);
                    body.z = static_cast<float>(kOrbitRadius);
                    body.qx = body.qy = body.qz = 0.0f;
                    body.qw = 1.0f;
                }
                body.meanError = 0.0001f;
                body.params = 1;  // tracked
            }
        }
        frame->timestamp = seconds;
        if (options_.timecode) {
            // Counted from the frame index, so a timecode frame starts on the first stream frame
            // at or after its time and no rounding builds up over a long run.
            const auto counted =
                static_cast<uint64_t>(std::floor(static_cast<double>(index) * timecodeRate / rate));
            // subframe counts stream frames inside one timecode frame. With a 120 Hz stream and 30
            // Hz timecode, indexes 0 to 3 give counted 0 and subframes 0 to 3, and index 4 gives
            // counted 1 and subframe 0.
            subframe = index > 0 && counted == timecodeFrames ? subframe + 1 : 0;
            timecodeFrames = counted;
            const SmpteTimecode timecode =
                SmpteTimecode::FromFrameCount(timecodeStart + timecodeFrames, timecodeRate);
            frame->timecode = timecode.Packed();
            frame->timecodeSubframe = subframe;
        }
        if (options_.hostStamps) {
            // The stamps are taken right before packing and sending, so the sent stamp is close to
            // the actual send.
            clock_.StampFrame(options_.exposureDelayMs, frame->hostStamps);
        }
        // message is kept after it is sent, as the source for the next malformed datagram.
        PackFrame(*frame, version, payload);
        BuildWithPayload(message, VLK_FRAMEOFDATA, payload);
        send(message.data(), message.size());
        ++framesSent_;
        ++index;
        // The break comes after the send, so the file's last frame still goes out. Leaving here or
        // by the frame count sets finished_ and wakes waitFinished.
        if (lastFrame) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        finished_ = true;
    }
    stopCondition_.notify_all();
}

// Accepts exactly major.minor, with major 1..255 and minor 0..255; the outputs are written only on
// success.
bool VorlinkSimulator::ParseProtocol(const std::string& text, uint8_t* major, uint8_t* minor) {
    std::vector<std::string> parts = Split(text, '.');
    long long a = 0;
    long long b = 0;
    if (parts.size() != 2 || !ParseInt(parts[0], 1, 255, &a) || !ParseInt(parts[1], 0, 255, &b)) {
        return false;
    }
    *major = static_cast<uint8_t>(a);
    *minor = static_cast<uint8_t>(b);
    return true;
}

// Needs four dot-separated parts, each 0..255. version is written only when all four parse.
bool VorlinkSimulator::ParseVersion(const std::string& text, uint8_t version[4]) {
    std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4) {
        return false;
    }
    uint8_t out[4];
    for (int i = 0; i < 4; ++i) {
        long long v = 0;
        if (!ParseInt(parts[static_cast<size_t>(i)], 0, 255, &v)) {
            return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    std::memcpy(version, out, 4);
    return true;
}

// Each item is name:id, split at the last colon so a name may contain colons. An empty name, a
// name of 255 characters or more, a bad id, or an empty or over-long list all fail, and bodies is
// then left as it was.
bool VorlinkSimulator::ParseBodies(const std::string& text, std::vector<SimulatedBody>* bodies) {
    std::vector<SimulatedBody> parsed;
    for (const std::string& item : Split(text, ',')) {
        size_t colon = item.rfind(':');
        long long id = 0;
        if (colon == std::string::npos || colon == 0 || colon >= 255 ||
            !ParseInt(item.substr(colon + 1), INT32_MIN, INT32_MAX, &id)) {
            return false;
        }
        parsed.push_back(SimulatedBody{item.substr(0, colon), static_cast<int32_t>(id)});
    }
    if (parsed.empty() || parsed.size() > static_cast<size_t>(kMaxDataDescriptions)) {
        return false;
    }
    *bodies = parsed;
    return true;
}

// The reader's warnings are discarded. When reading fails, rows is left as it was.
bool VorlinkSimulator::ParseMotionCsv(const std::string& text, std::vector<SimulatedPose>* rows,
                                      std::string* error) {
    std::istringstream in(text);
    orra::tools::MotionFile file;
    std::vector<std::string> warnings;
    if (!orra::tools::ReadMotion(in, &file, error, &warnings)) {
        return false;
    }
    *rows = std::move(file.rows);
    return true;
}
