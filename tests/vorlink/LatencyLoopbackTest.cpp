#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoopbackPeers.h"
#include "SimulatedServerClock.h"
#include "vorlink/ClientCore.h"
#include "vorlink/FrameLatency.h"
#include "vorlink/UnicastClientCore.h"
#include "vorlink/VorlinkMessages.h"

namespace {

using std::chrono::milliseconds;

// What the receiving thread saw of each frame, latency measured there and then.
struct SeenFrame {
    int32_t frameNumber = 0;
    uint64_t stamps[3] = {};
    uint64_t receiveTime = 0;
    bool known = false;
    FrameLatency latency;
};

class LatencySink {
  public:
    explicit LatencySink(const ClientCore& core) : core_(core) {}

    static void Handle(MocapFrameOfData* frame, void* user) {
        LatencySink* self = static_cast<LatencySink*>(user);
        SeenFrame seen;
        seen.frameNumber = frame->frameNumber;
        std::memcpy(seen.stamps, frame->hostStamps, sizeof seen.stamps);
        seen.receiveTime = frame->receiveTime;
        seen.known = self->core_.MeasureLatency(*frame, &seen.latency);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->frames_.push_back(seen);
    }

    std::vector<SeenFrame> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

  private:
    const ClientCore& core_;
    std::mutex mutex_;
    std::vector<SeenFrame> frames_;  // guarded by mutex_
};

std::unique_ptr<ClientCore> MakeCore(bool unicast) {
    if (unicast) {
        return std::make_unique<UnicastClientCore>();
    }
    return std::make_unique<ClientCore>();
}

// A server whose clock is 1000 s ahead of ours and 50 ppm fast, with 4 ms from mid-exposure to
// transmit.
VorlinkSimulatorOptions DriftingServer(int address, bool unicast, uint64_t frequency) {
    VorlinkSimulatorOptions options = SimulatorAt(address, unicast);
    options.clockFrequency = frequency;
    options.clockOffsetSeconds = 1000.0;
    options.clockDriftPpm = 50.0;
    options.exposureDelayMs = 4.0;
    return options;
}

// Exposure to receipt as it really was: our clock at receipt minus our clock when the server's
// counter read the exposure stamp.
double TrueExposureToReceiveMs(const SimulatedServerClock& clock, const SeenFrame& frame) {
    return static_cast<double>(static_cast<int64_t>(frame.receiveTime) -
                               clock.SteadyAt(frame.stamps[0])) /
           1e6;
}

struct TruthCase {
    const char* name;
    int address;
    bool unicast;
    uint64_t frequency;
};

void PrintTo(const TruthCase& c, std::ostream* out) {
    *out << c.name;
}

class LatencyTruth : public ::testing::TestWithParam<TruthCase> {};

// Two seconds after connecting, every frame's server time is within 0.05 ms of the truth and its
// exposure-to-receipt within 0.3 ms, through a server clock 1000 s ahead and 50 ppm fast.
TEST_P(LatencyTruth, MatchesTheServerClockAfterTwoSeconds) {
    const TruthCase c = GetParam();
    LogCapture log;
    log.Expect(kNoHostName);
    auto simulator = StartSimulator(DriftingServer(c.address, c.unicast, c.frequency));
    std::unique_ptr<ClientCore> core = MakeCore(c.unicast);
    LatencySink sink(*core);
    core->SetFrameHandler(&LatencySink::Handle, &sink);
    ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(c.address).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok)
        << log.Dump();
    HostInfo info;
    ASSERT_EQ(core->GetHostInfo(&info), VorlinkErrorCode::Ok);
    EXPECT_TRUE(info.connectionInfoValid);
    EXPECT_EQ(info.clockFrequency, c.frequency);

    std::this_thread::sleep_for(milliseconds(2000));
    const size_t settled = sink.Count();
    std::this_thread::sleep_for(milliseconds(500));
    core->Uninitialize();
    std::vector<SeenFrame> frames = sink.Frames();
    ASSERT_GT(frames.size(), settled + 50);
    for (size_t i = settled; i < frames.size(); ++i) {
        const SeenFrame& f = frames[i];
        SCOPED_TRACE("frame " + std::to_string(f.frameNumber));
        ASSERT_TRUE(f.known);
        EXPECT_EQ(f.stamps[1] - f.stamps[0], f.stamps[2] - f.stamps[1]);
        EXPECT_NEAR(f.latency.serverMs, 4.0, 0.05);
        EXPECT_NEAR(f.latency.exposureToReceiveMs, TrueExposureToReceiveMs(simulator->clock(), f),
                    0.3);
        EXPECT_NEAR(f.latency.exposureToReceiveMs, f.latency.serverMs + f.latency.networkMs, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LatencyTruth,
                         ::testing::Values(TruthCase{"Multicast1GHz", 80, false, 1000000000},
                                           TruthCase{"Unicast10MHz", 81, true, 10000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers that give nothing to measure with: no latency ever, and the frames flow as before.
TEST(LatencyOff, WithoutClockFrequencyOrStamps) {
    struct Case {
        const char* name;
        int address;
        void (*configure)(VorlinkSimulatorOptions&);
    } cases[] = {
        {"no connection info", 82, [](VorlinkSimulatorOptions& o) { o.connectionInfo = false; }},
        {"stamps of 0", 83, [](VorlinkSimulatorOptions& o) { o.hostStamps = false; }},
        {"protocol 2.9", 84,
         [](VorlinkSimulatorOptions& o) {
             o.protocolMajor = 2;
             o.protocolMinor = 9;
             o.connectionInfo = true;  // a frequency, but frames without stamps
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        log.Expect(kNoHostName);
        VorlinkSimulatorOptions options = DriftingServer(c.address, false, 1000000000);
        c.configure(options);
        auto simulator = StartSimulator(options);
        ClientCore core;
        LatencySink sink(core);
        core.SetFrameHandler(&LatencySink::Handle, &sink);
        ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(c.address).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        std::this_thread::sleep_for(milliseconds(800));
        core.Uninitialize();
        std::vector<SeenFrame> frames = sink.Frames();
        ASSERT_GT(frames.size(), 100u);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_FALSE(frames[i].known) << "frame " << frames[i].frameNumber;
            ASSERT_NE(frames[i].receiveTime, 0u);
            if (i > 0) {
                ASSERT_EQ(frames[i].frameNumber, frames[i - 1].frameNumber + 1);
            }
        }
    }
}

// Echo answers from a stranger, and from another socket on the server's address with a
// plausible counter of ours, are not taken: the latency stays right.
TEST(LatencyStrangers, EchoAnswersFromOthersAreIgnored) {
    LogCapture log;
    log.Expect(kNoHostName);
    auto simulator = StartSimulator(DriftingServer(85, false, 1000000000));
    ClientCore core;
    LatencySink sink(core);
    core.SetFrameHandler(&LatencySink::Handle, &sink);
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(85).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok);
    std::vector<SimulatorClient> clients = simulator->clients();
    ASSERT_EQ(clients.size(), 1u);
    Stranger stranger(86);
    Stranger neighbour(85);  // the server's address, another port
    VorlinkMessage answer;
    for (int i = 0; i < 60; ++i) {
        // Our counter of a moment ago, the server's counter 3 s off.
        BuildEchoResponse(answer, ClientCore::ClientNow() - 50000,
                          simulator->clock().Now() + 3000000000ull);
        stranger.Send(answer.data(), answer.size(), clients[0].address, clients[0].port);
        neighbour.Send(answer.data(), answer.size(), clients[0].address, clients[0].port);
        std::this_thread::sleep_for(milliseconds(30));
    }
    const size_t settled = sink.Count();
    std::this_thread::sleep_for(milliseconds(300));
    core.Uninitialize();
    EXPECT_TRUE(log.Contains(kVorlinkLogDebug, "[Client] Ignoring packet from 127.0.3.86"));
    EXPECT_TRUE(
        log.Contains(kVorlinkLogDebug, "[Client] Ignoring an echo answer to no echo of ours."));
    std::vector<SeenFrame> frames = sink.Frames();
    ASSERT_GT(frames.size(), settled + 20);
    for (size_t i = settled; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].known);
        EXPECT_NEAR(frames[i].latency.exposureToReceiveMs,
                    TrueExposureToReceiveMs(simulator->clock(), frames[i]), 0.3);
    }
}

// The server's clock jumps 5 s ahead, then back. No frame shows a wrong latency meanwhile; the
// latency comes back once the echoes agree on the new clock; the frames flow on untouched.
TEST(LatencyJump, NoWrongLatencyWhileTheClockJumps) {
    LogCapture log;
    log.Expect(kNoHostName);
    auto simulator = StartSimulator(DriftingServer(87, false, 1000000000));
    ClientCore core;
    LatencySink sink(core);
    core.SetFrameHandler(&LatencySink::Handle, &sink);
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(87).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok);
    // The same clock without its steps, for the truth.
    const SimulatedServerClock unstepped(1000000000, 1000.0, 50.0, simulator->clock().Origin());
    std::this_thread::sleep_for(milliseconds(1200));
    simulator->clock().Step(5.0);
    const size_t afterAhead = sink.Count();
    std::this_thread::sleep_for(milliseconds(1200));
    simulator->clock().Step(-5.0);
    const size_t afterBack = sink.Count();
    std::this_thread::sleep_for(milliseconds(1200));
    core.Uninitialize();

    std::vector<SeenFrame> frames = sink.Frames();
    int known = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const SeenFrame& f = frames[i];
        SCOPED_TRACE("frame " + std::to_string(f.frameNumber));
        if (i > 0) {
            ASSERT_EQ(f.frameNumber, frames[i - 1].frameNumber + 1);
        }
        if (!f.known) {
            continue;
        }
        ++known;
        // Stamped before or after the step: whichever puts the exposure just before receipt.
        int64_t exposure = unstepped.SteadyAt(f.stamps[0]);
        if (exposure > static_cast<int64_t>(f.receiveTime)) {
            exposure = unstepped.SteadyAt(f.stamps[0] - 5000000000ull);
        }
        const double truth =
            static_cast<double>(static_cast<int64_t>(f.receiveTime) - exposure) / 1e6;
        ASSERT_NEAR(f.latency.exposureToReceiveMs, truth, 0.3);
    }
    EXPECT_GT(known, 100);
    // Known again by the end of each stretch.
    ASSERT_GT(afterBack, afterAhead);
    EXPECT_TRUE(frames[afterBack - 1].known);
    EXPECT_TRUE(frames.back().known);
}

}  // namespace
