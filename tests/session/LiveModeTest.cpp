// Going live and leaving live through LiveMode, in both live modes: the start of the capture
// server never holds the host's main thread, the rigid-body switch only restarts a live session,
// and the pose the capture server resends before fresh frames arrive has the right unit whichever
// mode applied it.

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "SessionFixture.h"
#include "mediator/Mediator.h"
#include "platform/OwnNameTable.h"

namespace {

using orra::platform::testing::OwnNameTable;
using orra::session_test::at;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;
using Clock = std::chrono::steady_clock;

// A connected session, its capture server publishing in a name table of this process's own and
// the host talking to it through its own device client.
class LiveModeTest : public ConnectedCameraTest {
  protected:
    void SetUp() override {
        ConnectedCameraTest::SetUp();
        standin::setDeviceClient(&standin::hostDeviceClient());
    }
    void TearDown() override {
        (void)mediator().liveMode().leaveLive();
        standin::setDeviceClient(nullptr);
        ConnectedCameraTest::TearDown();
    }

    // Runs the host's work as its callbacks do, with idle time between, until going live has
    // finished; the longest single hold of this (the main) thread.
    Clock::duration advanceUntilSettled() {
        Clock::duration longest{};
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (mediator().liveMode().state() == LiveMode::State::Starting &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const Clock::time_point start = Clock::now();
            mediator().runHostWork();
            longest = std::max(longest, Clock::now() - start);
        }
        return longest;
    }

    OwnNameTable nameTable_{"session_live_mode"};
};

TEST_F(LiveModeTest, GoingLiveWithMocapChannelsNeverHoldsTheMainThread) {
    Mediator& m = mediator();
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(m.liveMode().goLive(), 0);
    const Clock::duration goLiveHeld = Clock::now() - start;
    EXPECT_TRUE(m.liveMode().isLive());
    const Clock::duration advanceHeld = advanceUntilSettled();
    ASSERT_EQ(m.liveMode().state(), LiveMode::State::Live);

    const auto limit = std::chrono::milliseconds(20);
    EXPECT_LT(goLiveHeld, limit);
    EXPECT_LT(advanceHeld, limit);
    // Live for real: the host reached the server and the camera's six channels are attached.
    standin::DeviceInfo info;
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.attachments.size(), 6u);
    EXPECT_EQ(orra::session_test::countOutput("[Orra Dialog] MST started."), 1);

    // Refused while live; leaving live stops the server and undefines the device.
    EXPECT_FALSE(m.liveMode().setUseMocapChannels(false));
    EXPECT_EQ(m.liveMode().leaveLive(), 0);
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    EXPECT_TRUE(m.liveMode().setUseMocapChannels(false));
}

TEST_F(LiveModeTest, ARigidBodySwitchRestartsOnlyASessionThatIsLive) {
    Mediator& m = mediator();
    for (const bool mocapChannels : {false, true}) {
        SCOPED_TRACE(mocapChannels ? "mocap channels" : "direct");
        ASSERT_TRUE(m.liveMode().setUseMocapChannels(mocapChannels));
        m.liveMode().switchRigidBody(2);
        EXPECT_EQ(m.settings().pose().rigidBodyId, 2);
        EXPECT_EQ(m.liveMode().state(), LiveMode::State::Off);
        EXPECT_FALSE(m.captureServerRunning());

        ASSERT_EQ(m.liveMode().goLive(), 0);
        (void)advanceUntilSettled();
        ASSERT_EQ(m.liveMode().state(), LiveMode::State::Live);
        m.liveMode().switchRigidBody(1);
        (void)advanceUntilSettled();
        EXPECT_EQ(m.settings().pose().rigidBodyId, 1);
        EXPECT_EQ(m.liveMode().state(), LiveMode::State::Live);
        EXPECT_EQ(m.captureServerRunning(), mocapChannels);
        EXPECT_EQ(m.liveMode().leaveLive(), 0);
    }
    EXPECT_EQ(orra::session_test::countOutput("Must Connect"), 0);
}

// A pose applied by the direct update is resent by the capture server, until fresh frames come,
// in the channels' unit: 90 degrees leaves as pi/2 radians, not as 90.
TEST_F(LiveModeTest, ThePoseResentAfterSwitchingModesKeepsItsUnit) {
    Mediator& m = mediator();
    ASSERT_EQ(m.liveMode().goLive(), 0);
    update(1, at(rotatedAbout(2, 90.0), 5.0f, 0.0f, 0.0f));
    EXPECT_NEAR(camera().r[2], 90.0, 1e-3);
    EXPECT_FLOAT_EQ(m.motion().appliedPose().rotationDegrees[2], 90.0f);
    ASSERT_EQ(m.liveMode().leaveLive(), 0);

    // The camera is moved away, so that only the resent pose can bring it back.
    standin::setAttribute(transform_, "rotateZ", 0.0);
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    ASSERT_EQ(m.liveMode().goLive(), 0);
    (void)advanceUntilSettled();
    ASSERT_EQ(m.liveMode().state(), LiveMode::State::Live);
    // No frame is queued: the host's data request is answered with the applied pose.
    standin::advance(0.0);
    EXPECT_NEAR(camera().t[0], 5.0, 1e-4);
    EXPECT_NEAR(camera().r[2], 90.0, 1e-3);
}

}  // namespace
