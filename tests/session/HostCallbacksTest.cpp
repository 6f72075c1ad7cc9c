#include <maya/MAnimControl.h>
#include <maya/MEventMessage.h>
#include <maya/MStatus.h>
#include <maya/MTimerMessage.h>

#include <standin/HostRuntime.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "VirtualControllers.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/EvdevJoystickSource.h"
#include "mediator/ControllerActionIds.h"
#include "mediator/Mediator.h"
#include "platform/OwnNameTable.h"
#include "plugin/HostCallbacks.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::session_test::addressForCurrentTest;
using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::cameraPose;
using orra::session_test::countOutput;
using orra::session_test::makeFrame;

constexpr float kTimerPeriod = 0.005f;  // seconds, as the launch command registers it
constexpr double kTick = 0.005;         // one timer period on the host's clock

// The callbacks act on the plug-in's own Mediator, so this fixture drives that one: connected
// to a simulator of its own, with "vcamShape" selected and both callbacks registered.
class HostCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::resetHost();
        standin::setOutputEcho(false);
        VorlinkSimulatorOptions options;
        options.address = addressForCurrentTest();
        options.motion = SimulatedMotion::Still;
        options.unitsToMillimeters = 10.0f;
        options.quiet = true;
        simulator_ = std::make_unique<VorlinkSimulator>(options);
        ASSERT_TRUE(simulator_->start()) << simulator_->error();

        Mediator& m = Mediator::instance();
        ASSERT_EQ(m.connect(options.address, "127.0.0.1", 0), 0);
        dynamic_cast<VorlinkInterface&>(*m.tracking().source())
            .GetClient()
            .SetDataHandler(nullptr, nullptr);
        m.tracking().source()->GetFrameQueue().Clear();
        m.settings().setSmoothTranslation(false);
        m.settings().setSmoothRotation(false);
        standin::createCamera("vcam", "vcamShape");
        transform_ = standin::findNode("vcam");
        ASSERT_EQ(m.selectCamera("vcamShape"), 0);

        MStatus status;
        standin::clearOutput();
        MTimerMessage::addTimerCallback(kTimerPeriod, TimerCB, nullptr, &status);
        ASSERT_TRUE(status);
        MEventMessage::addEventCallback("timeChanged", EventCB, nullptr, &status);
        ASSERT_TRUE(status);
    }

    void TearDown() override {
        for (const standin::OutputLine& line : standin::outputLines()) {
            EXPECT_NE(line.kind, standin::OutputKind::Error) << "unexpected error: " << line.text;
        }
        Mediator& m = Mediator::instance();
        (void)m.liveMode().leaveLive();
        ASSERT_TRUE(m.liveMode().setUseMocapChannels(false));
        m.settings().setTiming(false);
        m.controllers().pollElapsed() = 0.0;
        // The next test's frames count from 1: a frame numbered 0 (lower than any taken) sets the
        // camera at once and restarts the count.
        if (m.hasCamera()) {
            queueFrame(0, 0.0f);
            m.updateCameraDirect();
        }
        EXPECT_EQ(m.selectCamera(""), 0);
        m.disconnect();
        standin::resetHost();  // drops the callbacks
        simulator_->stop();
    }

    void queueFrame(int32_t frameNumber, float x) {
        ASSERT_TRUE(Mediator::instance().tracking().source()->GetFrameQueue().Push(
            makeFrame(frameNumber, {at(BodyPose(), x, 1.0f, 1.0f)})));
    }
    int queued() { return Mediator::instance().tracking().source()->GetFrameQueue().Count(); }
    // Live as the panel's button makes it (without mocap channels), or not.
    static void setLive(bool on) {
        Mediator& m = Mediator::instance();
        if (on) {
            ASSERT_EQ(m.liveMode().goLive(), 0);
            ASSERT_TRUE(m.liveMode().isLive());
        } else {
            (void)m.liveMode().leaveLive();
            ASSERT_FALSE(m.liveMode().isLive());
        }
    }
    double cameraX() const { return cameraPose(transform_).t[0]; }

    std::unique_ptr<VorlinkSimulator> simulator_;
    MObject transform_;
};

TEST_F(HostCallbacksTest, TimerPollsControllersOnEveryThirdCallAt100Hz) {
    Mediator& m = Mediator::instance();
    m.settings().setSampleRate(100.0);
    m.settings().setTiming(true);
    std::vector<double> elapsed;
    for (int call = 0; call < 6; ++call) {
        standin::advance(kTick);
        elapsed.push_back(m.controllers().pollElapsed());
    }
    // Two periods of 5 ms in float32 sum to just under 10 ms; the poll waits for more.
    EXPECT_NEAR(elapsed[0], 0.005, 1e-6);
    EXPECT_NEAR(elapsed[1], 0.010, 1e-6);
    EXPECT_EQ(elapsed[2], 0.0);
    EXPECT_NEAR(elapsed[3], 0.005, 1e-6);
    EXPECT_NEAR(elapsed[4], 0.010, 1e-6);
    EXPECT_EQ(elapsed[5], 0.0);
    EXPECT_EQ(countOutput("[TimerCB][Polled Controller][ElapsedSecs:0.01]"), 2);
    EXPECT_EQ(countOutput("[TimerCB][msecs since last TimerCB(): "), 6);
}

// A sample rate that is not a rate (the dialog or a script can set one) must not stop the
// polls: the server's 120 Hz stands in, a poll on every second 5 ms call.
TEST_F(HostCallbacksTest, TimerKeepsPollingWhateverTheSampleRate) {
    Mediator& m = Mediator::instance();
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        m.settings().setSampleRate(rate);
        m.controllers().pollElapsed() = 0.0;
        standin::advance(kTick);
        EXPECT_NEAR(m.controllers().pollElapsed(), 0.005, 1e-6);
        standin::advance(kTick);
        EXPECT_EQ(m.controllers().pollElapsed(), 0.0);
    }
}

TEST_F(HostCallbacksTest, WhoMovesTheCamera) {
    struct Case {
        const char* name;
        bool playing;
        bool live;
        bool mocapChannels;
        double advance;  // seconds
        bool moves;
        bool polls;  // the timer gathered time towards a poll
    };
    const Case cases[] = {
        {"stopped and live: the timer", false, true, false, kTick, true, true},
        {"stopped, not live: nothing moves", false, false, false, kTick, false, true},
        // Live with mocap channels runs a capture server (the next test); the box alone idles them.
        {"mocap channels: the callbacks stand idle", false, false, true, 0.05, false, false},
        {"playing, within a frame: the timer stands idle", true, true, false, 0.02, false, false},
        {"playing, a frame later: the event callback", true, true, false, 0.045, true, false},
        {"playing with mocap channels: nothing", true, false, true, 0.1, false, false},
    };
    float x = 0.0f;
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = Mediator::instance();
        setLive(false);  // the box cannot change while live
        ASSERT_TRUE(m.liveMode().setUseMocapChannels(c.mocapChannels));
        setLive(c.live);
        m.controllers().pollElapsed() = 0.0;
        // One 5 ms call stays under a poll's 1/120 s, so pollElapsed shows the timer's work. At
        // the server's rate every frame, numbered upwards, is due.
        m.settings().setSampleRate(m.tracking().snapshot().frameRate);
        if (c.playing) {
            ASSERT_TRUE(MAnimControl::playForward());
        } else {
            ASSERT_TRUE(MAnimControl::stop());
        }
        x += 1.0f;
        queueFrame(++frame, x);
        standin::advance(c.advance);
        EXPECT_EQ(cameraX() == x, c.moves);
        EXPECT_EQ(queued(), c.moves ? 0 : 1);
        EXPECT_EQ(m.controllers().pollElapsed() > 0.0, c.polls);
        m.tracking().source()->GetFrameQueue().Clear();
    }
}

// A capture server started while live without mocap channels (a script can start one) owns the
// motion state and the queue: the callbacks leave them alone until it stops.
TEST_F(HostCallbacksTest, CallbacksStandIdleWhileACaptureServerRuns) {
    Mediator& m = Mediator::instance();
    setLive(true);
    ASSERT_FALSE(m.liveMode().usesMocapChannels());
    m.controllers().pollElapsed() = 0.0;
    m.settings().setSampleRate(m.tracking().snapshot().frameRate);
    queueFrame(1, 5.0f);
    // No client asks it for data, so it takes no frame itself.
    orra::platform::testing::OwnNameTable nameTable("session_callbacks");
    ASSERT_EQ(m.startCaptureServer(), 0);
    ASSERT_TRUE(m.captureServerRunning());
    EXPECT_FALSE(m.liveMode().setUseMocapChannels(true));  // refused while it runs
    standin::advance(kTick);
    const int queuedWhileRunning = queued();
    const double pollWhileRunning = m.controllers().pollElapsed();
    ASSERT_EQ(m.stopCaptureServer(), 0);
    EXPECT_EQ(queuedWhileRunning, 1);
    EXPECT_EQ(pollWhileRunning, 0.0);
    EXPECT_NE(cameraX(), 5.0);

    standin::advance(kTick);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(cameraX(), 5.0);
}

TEST_F(HostCallbacksTest, NoCameraStillPollsButRunsNoActions) {
    Mediator& m = Mediator::instance();
    ASSERT_EQ(m.selectCamera(""), 0);
    m.settings().setSampleRate(100.0);
    setLive(true);
    queueFrame(1, 5.0f);
    standin::advance(3 * kTick);
    EXPECT_EQ(m.controllers().pollElapsed(), 0.0);  // a poll ran on the third call
    EXPECT_EQ(queued(), 0);                         // drained, as live without a camera does
    EXPECT_EQ(cameraX(), 0.0);
}

// The plug-in's Mediator with one virtual controller whose stick is held right for three polls,
// then centred; its X axis pans the camera's offset.
class EventCallbackPollTest : public HostCallbacksTest {
  protected:
    static constexpr const char* kPad = R"(
device Pad
axes X Y
state x3 X=65535 Y=32767
state X=32767
)";

    void SetUp() override {
        HostCallbacksTest::SetUp();
        Mediator& m = Mediator::instance();
        controllers_ = std::make_unique<orra::controllers::testing::VirtualControllers>(kPad);
        orra::session_test::useVirtualDevices(*m.controllers().controllerSet(), kPad,
                                              controllers_->reports());
        ASSERT_EQ(m.enumerateControllers(), 0);
        ASSERT_TRUE(dir_.isValid());
        const std::string path = dir_.filePath("empty.xml").toStdString();
        std::ofstream(path) << "<?xml version=\"1.0\" ?>\n<Profile />\n";
        ASSERT_EQ(m.loadProfile(path, true), 0);
        ASSERT_EQ(m.controllers().deviceMaps().size(), 1u);
        // The first cycle sends the lights; with no action mapped yet it does nothing else.
        m.processControllerActions();
        ASSERT_FALSE(m.controllers().feedbackPending());
        for (OrraInputMap& input : m.controllers().deviceMaps()[0].map.get()->InputMaps) {
            if (input.Name == "X Axis") {
                input.ActionID = orra::actions::kPanRightLeft;
                input.Param = "1.0 0";
            }
        }
        m.settings().setOffsetTranslationMode(kOffsetGlobal);
        m.settings().setSampleRate(
            1.0);  // the timer would poll once a second; the event callback ignores it
        ASSERT_TRUE(MAnimControl::playForward());
    }

    void TearDown() override {
        Mediator& m = Mediator::instance();
        MAnimControl::stop();
        // Back to an empty profile and the real device layer, no device held.
        *m.controllers().profile() = ControllerProfile();
        ControllerSet& set = *m.controllers().controllerSet();
        set.ReleaseControllers();
        set.SetSourceFactory([] { return orra::controllers::makeEvdevJoystickSource(); });
        set.SetProControllerIds(std::nullopt);
        m.settings().setOffset(0.0, 0.0, 0.0);
        m.settings().setOffsetTranslationMode(kOffsetLocal);
        m.controllers().refreshFeedback();
        HostCallbacksTest::TearDown();
    }

    // One scene frame of playback: one time change.
    void nextFrame() { standin::advance(1.0 / 24.0 + 1e-4); }

    std::unique_ptr<orra::controllers::testing::VirtualControllers> controllers_;
    QTemporaryDir dir_;
};

// During playback every time change polls the controllers and runs their actions, however low
// the sample rate; without a camera it polls nothing at all (the held stick is still waiting
// when a camera is chosen).
TEST_F(EventCallbackPollTest, EveryTimeChangePollsAndActsOnlyWithACamera) {
    Mediator& m = Mediator::instance();
    ASSERT_EQ(m.selectCamera(""), 0);
    nextFrame();
    nextFrame();
    EXPECT_EQ(m.settings().offset()[0], 0.0);

    ASSERT_EQ(m.selectCamera("vcamShape"), 0);
    nextFrame();
    const double perPoll = m.settings().offset()[0];
    EXPECT_GT(perPoll, 1.0);  // cm
    nextFrame();
    nextFrame();
    EXPECT_NEAR(m.settings().offset()[0], 3 * perPoll, 1e-9);
    nextFrame();  // the stick is centred now
    EXPECT_NEAR(m.settings().offset()[0], 3 * perPoll, 1e-9);
}

}  // namespace
