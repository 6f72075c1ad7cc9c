#pragma once

// A tracking-server simulator speaking the stream protocol: answers hellos, requests,
// model-definition requests and echoes on its command port, and streams frames by multicast
// (or by unicast to each client that said hello). Used by the orra-vorlink-sim program, by the
// demo in-process and by the tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedServerClock.h"
#include "common/MotionFile.h"
#include "platform/net/UdpSocket.h"
#include "vorlink/SmpteTimecode.h"

struct SimulatedBody {
    std::string name;
    int32_t id = 0;
};

// One streamed pose from a motion file: consecutive rows of one frame make a frame.
using SimulatedPose = orra::tools::MotionRow;

// Handheld: a walking operator's camera (see HandheldMotion), one per body, seeded by seed.
enum class SimulatedMotion { Still, Orbit, Handheld };

struct VorlinkSimulatorOptions {
    std::string address = "127.0.0.1";  // command socket; multicast frames leave from it too
    uint16_t commandPort = 1510;
    uint16_t dataPort = 1511;
    std::string multicastGroup = "239.255.42.99";
    bool unicast = false;
    uint8_t protocolMajor = 3;  // announced and used for every layout sent
    uint8_t protocolMinor = 0;
    std::string app = "Halcyra";
    uint8_t appVersion[4] = {1, 0, 0, 0};
    double rate = 120.0;  // frames per second
    float unitsToMillimeters = 1000.0f;
    std::vector<SimulatedBody> bodies = {{"CameraRig", 1}};
    SimulatedMotion motion = SimulatedMotion::Orbit;
    uint64_t seed = 1;                      // handheld motion
    std::vector<SimulatedPose> motionRows;  // replayed in order when not empty
    bool loopMotion = true;                 // false: finished after one pass of motionRows
    // Frame numbers (and timestamps) from motionRows instead of counted from startFrame. Each
    // lap after the first moves them on by the lap's length (last minus first, plus one frame
    // period), so that they keep growing as a server's do.
    bool motionFrameNumbers = false;
    bool motionTimestamps = false;
    // Timecodes from motionRows (each frame's first row), the same on every lap; unless
    // timecode is set.
    bool motionTimecodes = false;
    // A timecode of its own: starting at timecodeStart on the first frame and counting
    // timecodeRate frames per second of stream time (the frame index over the stream rate),
    // whatever the stream rate; 23:59:59 rolls over to 00:00:00:00. The subframe counts the
    // stream frames since the timecode frame began. Without it, and without motionTimecodes,
    // every frame's timecode words are 0.
    bool timecode = false;
    SmpteTimecode timecodeStart;  // InRange(timecodeRate)
    unsigned timecodeRate = 24;   // 1 to SmpteTimecode::kMaxRate
    int64_t frames = 0;           // stop streaming after this many; 0: never
    int32_t startFrame = 1;
    bool frameNumbers = true;  // false: every frame number is -1
    // The 279-byte server information announcing clockFrequency; unset: for protocol 3 and
    // later.
    std::optional<bool> connectionInfo;
    // The server's clock (see SimulatedServerClock): it stamps the frames and answers echoes.
    // hostStamps (protocol 3 and later) are [0] mid-exposure, [1] the camera data received
    // (halfway), [2] the frame sent, exposureDelayMs of the server's clock apart from [0] to [2].
    uint64_t clockFrequency = 1000000000;  // ticks per second
    double clockOffsetSeconds = 0.0;
    double clockDriftPpm = 0.0;
    double exposureDelayMs = 4.0;
    bool hostStamps = true;  // false: every stamp 0
    bool quiet = false;      // no lines on stderr

    // Rehearsal of misbehaving servers (tests).
    int answerHelloFrom = 1;     // the first hello answered (1: every one)
    bool answerRequests = true;  // text requests
    bool answerModelDefinitions = true;
    int floatAnswerBytes = 4;  // bytes of the "FrameRate"/"UnitsToMillimeters" answers
    // Text requests are answered this late (each answer somewhere in the range, in order of
    // arrival); 0: at once.
    std::chrono::milliseconds answerDelayMin{0};
    std::chrono::milliseconds answerDelayMax{0};
    // Soak runs: this share (percent) of the streamed datagrams is malformed (see
    // GarbageDatagrams); the good frames keep their numbers, one after the other.
    double garbagePercent = 0.0;
};

struct SimulatorClient {
    uint32_t address = 0;  // network order
    uint16_t port = 0;
};

class VorlinkSimulator {
  public:
    explicit VorlinkSimulator(const VorlinkSimulatorOptions& options);
    ~VorlinkSimulator();
    VorlinkSimulator(const VorlinkSimulator&) = delete;
    VorlinkSimulator& operator=(const VorlinkSimulator&) = delete;

    // Opens the sockets and starts serving and streaming. False, with Error() set, when a
    // socket cannot be made.
    bool start();
    // Stops and joins both threads. Safe to call twice.
    void stop();

    // True once the requested number of frames has been sent.
    bool finished() const { return finished_; }
    // Blocks until finished() or the time passed; true when finished.
    bool waitFinished(std::chrono::milliseconds timeout);

    const std::string& error() const { return error_; }
    uint64_t framesSent() const { return framesSent_; }
    uint64_t hellosReceived() const { return hellos_; }
    uint64_t requestsReceived() const { return requests_; }
    uint64_t keepalivesReceived() const { return keepalives_; }
    uint64_t echoesReceived() const { return echoes_; }
    uint64_t garbageSent() const { return garbage_; }
    // The server's clock, for the truth behind its stamps; Step() it to make it jump.
    SimulatedServerClock& clock() { return clock_; }
    // Clients that said hello (unicast streaming targets).
    std::vector<SimulatorClient> clients();

    // Parses "M.m", "a.b.c.d", "NAME:ID,...", and motion-file text. False on anything else.
    static bool ParseProtocol(const std::string& text, uint8_t* major, uint8_t* minor);
    static bool ParseVersion(const std::string& text, uint8_t version[4]);
    static bool ParseBodies(const std::string& text, std::vector<SimulatedBody>* bodies);
    // The rows of a motion file (see MotionFile.h); its header is not used. On failure
    // *error names the line.
    static bool ParseMotionCsv(const std::string& text, std::vector<SimulatedPose>* rows,
                               std::string* error);

  private:
    void ServeLoop();
    void StreamLoop();
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const VorlinkSimulatorOptions options_;
    SimulatedServerClock clock_;
    uint32_t address_ = 0;
    uint32_t group_ = 0;
    std::string error_;

    orra::platform::UdpSocket commandSocket_;  // serve thread, plus the owner at start/stop
    orra::platform::UdpSocket dataSocket_;     // stream thread, plus the owner at start/stop

    std::mutex clientsMutex_;
    std::vector<SimulatorClient> clients_;  // guarded by clientsMutex_

    std::thread serveThread_;
    std::thread streamThread_;
    std::mutex stopMutex_;
    std::condition_variable stopCondition_;  // wakes the stream thread and waitFinished()
    bool stopping_ = false;                  // guarded by stopMutex_
    std::atomic<bool> stopServe_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint64_t> hellos_{0};
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> keepalives_{0};
    std::atomic<uint64_t> echoes_{0};
    std::atomic<uint64_t> garbage_{0};
};
