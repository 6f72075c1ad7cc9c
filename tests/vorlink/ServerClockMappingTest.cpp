#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>

#include "vorlink/FrameLatency.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/ServerClockMapping.h"

namespace {

constexpr double kSecond = 1e9;                       // nanoseconds
constexpr uint64_t kStart = 5000ull * 1000000000ull;  // our clock when the samples begin

// A server clock against ours: ticks = (client seconds + offset) * (1 + drift) * frequency,
// with a step added from stepAt on.
struct SyntheticServer {
    uint64_t frequency = 1000000000;
    double offsetSeconds = 1000.0;
    double driftPpm = 50.0;
    double stepAtSeconds = 1e12;  // since kStart
    double stepSeconds = 0.0;

    uint64_t TicksAt(double clientNs) const {
        const double since = (clientNs - static_cast<double>(kStart)) / kSecond;
        double seconds = clientNs / kSecond + offsetSeconds + since * driftPpm * 1e-6;
        if (since >= stepAtSeconds) {
            seconds += stepSeconds;
        }
        return static_cast<uint64_t>(std::llround(seconds * static_cast<double>(frequency)));
    }
};

// Deterministic jitter in [0, 1).
double Jitter(int i) {
    uint64_t z = static_cast<uint64_t>(i + 1) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// The echo answer of sample i, every 250 ms: about 100 us out and back, with up to 40 us of
// jitter each way; a long one (20 ms, read by the server at its very start) every `outlierEvery`.
EchoSample Sample(const SyntheticServer& server, int i, int outlierEvery) {
    const double readAt = static_cast<double>(kStart) + i * 0.25 * kSecond;
    double out = 50e3 + 40e3 * Jitter(2 * i);
    double back = 50e3 + 40e3 * Jitter(2 * i + 1);
    if (outlierEvery > 0 && i % outlierEvery == outlierEvery - 1) {
        out = 10e3;
        back = 20e6;
    }
    EchoSample s;
    s.clientSent = static_cast<uint64_t>(std::llround(readAt - out));
    s.serverTicks = server.TicksAt(readAt);
    s.clientReceived = static_cast<uint64_t>(std::llround(readAt + back));
    return s;
}

// How far the mapping puts the server's reading at clientNs from clientNs, in microseconds.
double ErrorMicroseconds(const ServerClockMapping& mapping, const SyntheticServer& server,
                         double clientNs) {
    int64_t mapped = 0;
    if (!mapping.ToClient(server.TicksAt(clientNs), &mapped)) {
        return std::numeric_limits<double>::infinity();
    }
    return (static_cast<double>(mapped) - clientNs) / 1e3;
}

struct MappingCase {
    const char* name;
    uint64_t frequency;
    double offsetSeconds;
    double driftPpm;
    int outlierEvery;  // 0: none
};

void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.name;
}

class MappingAccuracy : public ::testing::TestWithParam<MappingCase> {};

// For a minute of answers, a reading 100 ms past the newest answer maps to within 50 us of the
// truth once two seconds of answers are in: offset, a drifting rate, a server counting in other
// units, and answers that took long (which must not pull the line) alike. Before the rate is
// fitted the drift since the first answer adds to that.
TEST_P(MappingAccuracy, FollowsTheServerClock) {
    const MappingCase c = GetParam();
    SyntheticServer server;
    server.frequency = c.frequency;
    server.offsetSeconds = c.offsetSeconds;
    server.driftPpm = c.driftPpm;
    ServerClockMapping mapping;
    mapping.Reset(c.frequency);
    double worst = 0.0;
    for (int i = 0; i < 240; ++i) {
        ASSERT_TRUE(mapping.AddSample(Sample(server, i, c.outlierEvery)));
        const double query = static_cast<double>(kStart) + (i * 0.25 + 0.1) * kSecond;
        const double error = std::fabs(ErrorMicroseconds(mapping, server, query));
        const double drifted = i >= 8 ? 0.0 : std::fabs(c.driftPpm) * (i * 0.25 + 0.1);
        ASSERT_LT(error, 50.0 + drifted) << "after answer " << i;
        if (i >= 8) {
            worst = std::max(worst, error);
        }
    }
    // Once the rate is fitted the line is much better than one answer's round trip.
    EXPECT_LT(worst, 25.0);
    const ServerClockMapping::Estimate e = mapping.Current();
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.serverFrequency, c.frequency);
    EXPECT_LE(e.samples, 65);  // 16 s of answers at 4 a second
    EXPECT_NEAR(e.nanosecondsPerTick * static_cast<double>(c.frequency) / kSecond,
                1.0 / (1.0 + c.driftPpm * 1e-6), 5e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MappingAccuracy,
    ::testing::Values(MappingCase{"Offset1000sDrift50ppm", 1000000000, 1000.0, 50.0, 0},
                      MappingCase{"BehindAndSlow", 1000000000, -3000.0, -80.0, 0},
                      MappingCase{"TenMegahertzCounter", 10000000, 1000.0, 50.0, 0},
                      MappingCase{"LongRoundTripsEveryThird", 1000000000, 1000.0, 50.0, 3},
                      MappingCase{"LongRoundTripsEveryOther", 1000000000, 1000.0, 200.0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A clock that jumps: the first answer after the jump switches the mapping off rather than
// mapping with the old line; a second agreeing answer brings it back, right.
TEST(ServerClockMapping, JumpStartsOverAndNeedsASecondAnswer) {
    for (double step : {5.0, -5.0, 0.01}) {
        SCOPED_TRACE(step);
        SyntheticServer server;
        server.stepAtSeconds = 10.0;
        server.stepSeconds = step;
        ServerClockMapping mapping;
        mapping.Reset(server.frequency);
        int i = 0;
        for (; i * 0.25 < 10.0; ++i) {
            mapping.AddSample(Sample(server, i, 0));
        }
        ASSERT_TRUE(mapping.Current().valid);
        mapping.AddSample(Sample(server, i, 0));  // the first answer after the jump
        EXPECT_FALSE(mapping.Current().valid);
        int64_t mapped = 0;
        EXPECT_FALSE(
            mapping.ToClient(server.TicksAt(static_cast<double>(kStart) + 10 * kSecond), &mapped));
        mapping.AddSample(Sample(server, ++i, 0));
        ASSERT_TRUE(mapping.Current().valid);
        EXPECT_LT(std::fabs(ErrorMicroseconds(mapping, server,
                                              static_cast<double>(kStart) + (i * 0.25) * kSecond)),
                  50.0);
    }
}

TEST(ServerClockMapping, RefusesWhatSaysNothing) {
    SyntheticServer server;
    ServerClockMapping mapping;
    EXPECT_FALSE(mapping.AddSample(Sample(server, 0, 0)));  // no frequency announced
    mapping.Reset(server.frequency);
    EchoSample good = Sample(server, 0, 0);
    struct Bad {
        const char* name;
        EchoSample sample;
    } cases[] = {
        {"answer before the echo", {good.clientReceived, good.serverTicks, good.clientSent}},
        {"server counter 0", {good.clientSent, 0, good.clientReceived}},
        {"client counter 0", {0, good.serverTicks, good.clientReceived}},
        {"round trip of a second",
         {good.clientSent, good.serverTicks, good.clientSent + 1000000000ull}},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        EXPECT_FALSE(mapping.AddSample(bad.sample));
        EXPECT_FALSE(mapping.Current().valid);
    }
    EXPECT_TRUE(mapping.AddSample(good));
    EXPECT_TRUE(mapping.Current().valid);
    mapping.Reset(0);  // another server, which announces no frequency
    EXPECT_FALSE(mapping.Current().valid);
    EXPECT_FALSE(mapping.AddSample(Sample(server, 1, 0)));
}

// A mapping that holds the server's clock exactly (offset 1000 s, 1 GHz).
class LatencyOfFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        mapping.Reset(1000000000);
        const uint64_t at = 7000000000ull;
        ASSERT_TRUE(mapping.AddSample(EchoSample{at - 1000, at + kOffset, at + 1000}));
    }
    // Stamps in server ticks for an exposure at our time e, sent s later, received r later.
    MocapFrameOfData Frame(uint64_t e, uint64_t s, uint64_t r) {
        MocapFrameOfData frame;
        frame.hostStamps[0] = e + kOffset;
        frame.hostStamps[1] = e + s / 2 + kOffset;
        frame.hostStamps[2] = e + s + kOffset;
        frame.receiveTime = e + s + r;
        return frame;
    }
    static constexpr uint64_t kOffset = 1000ull * 1000000000ull;
    ServerClockMapping mapping;
};

TEST_F(LatencyOfFrames, KnownOnlyWithEverythingInPlace) {
    const uint64_t e = 7100000000ull;
    FrameLatency latency;
    ASSERT_TRUE(FrameLatency::Measure(Frame(e, 4000000, 250000), mapping, &latency));
    EXPECT_NEAR(latency.serverMs, 4.0, 1e-9);
    EXPECT_NEAR(latency.networkMs, 0.25, 1e-3);
    EXPECT_NEAR(latency.exposureToReceiveMs, 4.25, 1e-3);

    struct Case {
        const char* name;
        void (*spoil)(MocapFrameOfData&);
    } cases[] = {
        {"no receipt time", [](MocapFrameOfData& f) { f.receiveTime = 0; }},
        {"stamps of 0",
         [](MocapFrameOfData& f) { f.hostStamps[0] = f.hostStamps[1] = f.hostStamps[2] = 0; }},
        {"exposure stamp 0", [](MocapFrameOfData& f) { f.hostStamps[0] = 0; }},
        {"sent before exposure",
         [](MocapFrameOfData& f) { std::swap(f.hostStamps[0], f.hostStamps[2]); }},
        {"received after sent", [](MocapFrameOfData& f) { f.hostStamps[1] = f.hostStamps[2] + 1; }},
        {"server time of two seconds",
         [](MocapFrameOfData& f) {
             f.hostStamps[0] -= 2000000000ull;
             f.hostStamps[1] = 0;
         }},
        {"sent 5 s after receipt (clock jumped ahead)",
         [](MocapFrameOfData& f) {
             for (uint64_t& s : f.hostStamps)
                 s += 5000000000ull;
         }},
        {"sent 5 s before receipt (clock jumped back)",
         [](MocapFrameOfData& f) {
             for (uint64_t& s : f.hostStamps)
                 s -= 5000000000ull;
         }},
        {"counter wrapped",
         [](MocapFrameOfData& f) {
             for (uint64_t& s : f.hostStamps)
                 s += 1ull << 63;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MocapFrameOfData frame = Frame(e, 4000000, 250000);
        c.spoil(frame);
        latency.serverMs = -1.0;
        EXPECT_FALSE(FrameLatency::Measure(frame, mapping, &latency));
        EXPECT_EQ(latency.serverMs, -1.0);  // untouched
    }
    // Stamp [1] is optional.
    MocapFrameOfData frame = Frame(e, 4000000, 250000);
    frame.hostStamps[1] = 0;
    EXPECT_TRUE(FrameLatency::Measure(frame, mapping, &latency));

    ServerClockMapping off;
    off.Reset(0);
    EXPECT_FALSE(FrameLatency::Measure(Frame(e, 4000000, 250000), off, &latency));
}

}  // namespace
