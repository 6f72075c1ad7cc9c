#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "SessionFixture.h"
#include "capture/CapChannelTable.h"
#include "capture/CapProtocol.h"
#include "capture/PoseChannels.h"
#include "mediator/LatencyMonitor.h"
#include "mediator/Mediator.h"
#include "mediator/MediatorCaptureSession.h"
#include "vorlink/MocapFrameOfData.h"

namespace {

using orra::session_test::bodyFromEuler;
using orra::session_test::BodyPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::FakeServer;
using orra::session_test::makeFrame;
using orra::session_test::MediatorOnlyTest;

constexpr double kAngleTolerance = 1e-3;  // degrees: angles pass float32 on their way

class LatencyCompensationTest : public ConnectedCameraTest {};

// A body moving at 120 cm/s along X and turning at 120 degrees/s about Z, one frame at a time
// (120 Hz, every frame sets the camera), a take recording all along. Off, the camera shows the
// measured poses exactly as without compensation; with 40 ms it shows them 4.8 cm and 4.8
// degrees on. The take keeps the measured poses either way.
TEST_F(LatencyCompensationTest, CompensationMovesTheLiveCameraAndNeverTheTake) {
    struct Case {
        const char* name;
        int32_t setting;
        double aheadMs;  // expected
    };
    const Case cases[] = {
        {"off", SessionSettings::kCompensationOff, 0.0},
        {"40 ms", 40, 40.0},
        {"auto before anything is measured", SessionSettings::kCompensationAuto, 0.0},
    };
    Mediator& m = mediator();
    m.settings().setSampleRate(120.0);
    int32_t frameNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.settings().setLatencyCompensation(c.setting);
        EXPECT_EQ(m.compensationAheadMs(), c.aheadMs);
        // A second's gap from the case before: the predictor starts over.
        frameNumber += 120;
        ASSERT_EQ(m.startRecording(), 0);
        for (int i = 0; i < 10; ++i) {
            const double position[3] = {static_cast<double>(i), 20.0, 30.0};
            const double rotation[3] = {10.0, -20.0, 5.0 + i};
            update(frameNumber + i, bodyFromEuler(position, rotation));
            const orra::session_test::CameraPose shown = camera();
            const RecordedSample& sample = m.take().samples.back();
            ASSERT_EQ(sample.x, static_cast<double>(i)) << i;
            EXPECT_NEAR(sample.rz, 5.0 + i, kAngleTolerance) << i;
            if (c.aheadMs == 0.0 || i < 2) {
                // Nothing ahead: the camera is the sample, bit for bit in translation.
                EXPECT_EQ(shown.t[0], sample.x) << i;
                EXPECT_EQ(shown.t[1], sample.y) << i;
                EXPECT_EQ(shown.t[2], sample.z) << i;
                EXPECT_NEAR(shown.r[2], sample.rz, kAngleTolerance) << i;
            } else {
                EXPECT_NEAR(shown.t[0], sample.x + 120.0 * c.aheadMs / 1000.0, 1e-4) << i;
                EXPECT_NEAR(shown.t[1], sample.y, 1e-4) << i;
                EXPECT_NEAR(shown.r[0], sample.rx, kAngleTolerance) << i;
                EXPECT_NEAR(shown.r[1], sample.ry, kAngleTolerance) << i;
                EXPECT_NEAR(shown.r[2], sample.rz + 120.0 * c.aheadMs / 1000.0, kAngleTolerance)
                    << i;
            }
        }
        ASSERT_EQ(m.stopRecording(), 0);
        ASSERT_EQ(m.take().samples.size(), 10u);
        frameNumber += 10;
    }
}

// A body that vanishes (exact zeros) while moving: the held pose is shown as it is, not flung
// on along the velocity it had.
TEST_F(LatencyCompensationTest, HeldPoseOverADropoutIsNotTakenAhead) {
    Mediator& m = mediator();
    m.settings().setSampleRate(120.0);
    m.settings().setLatencyCompensation(80);
    const double rotation[3] = {0.0, 30.0, 0.0};
    for (int i = 0; i < 6; ++i) {
        const double position[3] = {10.0 + 2.0 * i, 0.0, 0.0};
        update(i, bodyFromEuler(position, rotation));
    }
    EXPECT_NEAR(camera().t[0], 20.0 + 240.0 * 0.08, 1e-4);  // 240 cm/s, 80 ms on
    BodyPose lost;
    lost.x = lost.y = lost.z = 0.0f;
    lost.qx = lost.qy = lost.qz = lost.qw = 0.0f;
    for (int i = 6; i < 9; ++i) {
        update(i, lost);
        EXPECT_EQ(camera().t[0], 20.0) << i;  // the held position
    }
}

// A fake server whose frames were exposed 30 ms before their receipt (4 ms on the server, 1 ms
// on the network), and a camera to move.
class LatencyAutoTest : public MediatorOnlyTest {
  protected:
    void SetUp() override {
        MediatorOnlyTest::SetUp();
        FakeServer server = orra::session_test::sessionFakeServer();
        server.latencyKnown = true;
        server.latency.serverMs = 4.0;
        server.latency.networkMs = 1.0;
        server.latency.exposureToReceiveMs = 30.0;
        connectToFakeServer(server);
        standin::createCamera("vcam", "vcamShape");
        ASSERT_EQ(mediator().selectCamera("vcamShape"), 0);
    }

    // count frames from first on, each received 5 ms before its direct update.
    void feed(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            MocapFrameOfData frame = makeFrame(i, {BodyPose{1, 1.0f + i, 2.0f, 3.0f}});
            frame.receiveTime = LatencyMonitor::now() - 5000000;
            ASSERT_TRUE(mediator().tracking().source()->GetFrameQueue().Push(frame));
            mediator().updateCameraDirect();
        }
    }
};

// "auto" takes the measured total (exposure to receipt, then receipt to the camera) plus the
// display allowance; a set value is taken as it is, and values out of range are clamped.
TEST_F(LatencyAutoTest, AutoUsesTheMeasuredTotal) {
    Mediator& m = mediator();
    m.settings().setLatencyCompensation(SessionSettings::kCompensationAuto);
    EXPECT_EQ(m.compensationAheadMs(), 0.0);  // nothing measured yet
    EXPECT_FALSE(m.latency().summary(LatencyMonitor::now()).known);

    feed(0, 20);
    const LatencySummary measured = m.latency().summary(LatencyMonitor::now());
    ASSERT_TRUE(measured.known);
    EXPECT_EQ(measured.server.p50Ms, 4.0);
    EXPECT_EQ(measured.network.p99Ms, 1.0);
    EXPECT_GE(measured.plugIn.p50Ms, 5.0);
    EXPECT_LT(measured.plugIn.p50Ms, 100.0);
    EXPECT_EQ(measured.total.p50Ms, 30.0 + measured.plugIn.p50Ms);
    EXPECT_EQ(m.compensationAheadMs(), measured.total.p50Ms + SessionSettings::kDisplayAllowanceMs);

    m.settings().setLatencyCompensation(25);
    EXPECT_EQ(m.compensationAheadMs(), 25.0);
    m.settings().setLatencyCompensation(1000);
    EXPECT_EQ(m.settings().latencyCompensation(), SessionSettings::kMaxCompensationMs);
    m.settings().setLatencyCompensation(-7);
    EXPECT_EQ(m.settings().latencyCompensation(), SessionSettings::kCompensationAuto);
}

// With verbose and timing on, the latency is logged, at most once a second; otherwise never.
TEST_F(LatencyAutoTest, VerboseTimingLogsTheLatencyOnceASecond) {
    Mediator& m = mediator();
    const std::string line = "[Mediator] Latency total p50 ";
    feed(0, 10);
    EXPECT_EQ(orra::session_test::countOutput(line), 0);
    m.settings().setVerbose(true);
    m.settings().setTiming(true);
    feed(10, 10);
    EXPECT_EQ(orra::session_test::countOutput(line), 1);
    EXPECT_EQ(orra::session_test::countOutput("server 4.0/4.0 ms, network 1.0/1.0 ms"), 1);
}

// Live through the device channels, the frames come in through frame production on the
// capture-server thread: the channels show the pose ahead as the camera would, the latency is
// measured up to the channel store, and a take records the measured poses.
TEST_F(LatencyAutoTest, TheChannelsShowThePoseAheadAndMeasureTheirLatency) {
    Mediator& m = mediator();
    m.settings().setLatencyCompensation(40);
    m.settings().setSmoothTranslation(false);
    m.settings().setSmoothRotation(false);
    m.settings().setVerbose(true);
    m.settings().setTiming(true);
    MediatorCaptureSession session(m);
    CapChannelTable table;
    PoseChannels channels;
    channels.createPoseChannels(table, nullptr);
    FrameProduction production;
    auto stored = [&table](int channel) {
        const std::vector<uint8_t>& packed = table.PackedValues();
        const uint32_t bits = static_cast<uint32_t>(CapGetInt32(&packed.at(12 * channel + 8)));
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    // 120 Hz, 1 cm a frame: 120 cm/s, so 40 ms ahead is 4.8 cm on. (A rotation of exact zeros
    // would read as lost, and a lost pose is never taken ahead.)
    const BodyPose tilted = orra::session_test::rotatedAbout(0, 10.0);
    for (int i = 0; i < 8; ++i) {
        MocapFrameOfData frame =
            makeFrame(i, {orra::session_test::at(tilted, static_cast<float>(i), 2.0f, 3.0f)});
        frame.receiveTime = LatencyMonitor::now() - 5000000;
        ASSERT_TRUE(m.tracking().source()->GetFrameQueue().Push(frame));
        ASSERT_EQ(production.run(session, table, channels, nullptr, "Halcyra"), 0);
        EXPECT_EQ(channels.measured().positionCm[0], static_cast<float>(i)) << i;
        if (i >= 2) {
            EXPECT_NEAR(stored(0), i + 4.8, 1e-4) << i;
        }
    }
    const LatencySummary measured = m.latency().summary(LatencyMonitor::now());
    ASSERT_TRUE(measured.known);
    EXPECT_EQ(measured.frames, 8u);
    EXPECT_EQ(measured.server.p50Ms, 4.0);
    EXPECT_GE(measured.plugIn.p50Ms, 5.0);
    EXPECT_EQ(orra::session_test::countOutput("[Mediator] Latency total p50 "), 1);

    // A sample taken now is the measured pose; the prediction is live again after it.
    ASSERT_EQ(table.StartRecording(6 * 4), 0);
    channels.recordMeasured(table);
    ASSERT_EQ(table.RecordSample(), 0);
    channels.storeLive(table);
    const std::vector<uint8_t> recorded = table.RecordedPayload();
    const uint32_t bits = static_cast<uint32_t>(CapGetInt32(&recorded.at(8)));
    float sampleX = 0.0f;
    std::memcpy(&sampleX, &bits, sizeof sampleX);
    EXPECT_EQ(sampleX, 7.0f);
    EXPECT_NEAR(stored(0), 7.0 + 4.8, 1e-4);

    // Switched off, the channels show the measured pose again.
    m.settings().setLatencyCompensation(SessionSettings::kCompensationOff);
    ASSERT_TRUE(m.tracking().source()->GetFrameQueue().Push(
        makeFrame(8, {orra::session_test::at(tilted, 8.0f, 2.0f, 3.0f)})));
    ASSERT_EQ(production.run(session, table, channels, nullptr, "Halcyra"), 0);
    EXPECT_EQ(stored(0), 8.0f);
}

}  // namespace
