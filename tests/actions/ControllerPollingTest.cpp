// Polling virtual controllers into their maps, button edges and indicator feedback.

#include <maya/MAnimControl.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ActionsFixture.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"

// What the stand-in launch command of LaunchStandInPlugin.cpp does, set by the test that loads it.
std::function<void()> launchCommand;

extern "C" __attribute__((visibility("default"))) void orraActionsTestLaunch() {
    if (launchCommand) {
        launchCommand();
    }
}

namespace orra::actions_test {
namespace {

// Indicator lights 0-5 of the byte last sent to a device.
int lights(ControllerDevice& device) {
    return device.IndicatorByte() & 0x3F;
}

// Positions of the devices that received indicator reports since the log was cleared.
std::vector<int> reportedDevices(controllers::testing::VirtualControllers& controllers) {
    std::vector<int> devices;
    for (const controllers::VirtualReport& report : controllers.reports()) {
        if (devices.empty() || devices.back() != report.device) {
            devices.push_back(report.device);
        }
    }
    controllers.reports().clear();
    return devices;
}

TEST_F(ActionsTest, HeldButtonActsOnceAndAgainOnlyAfterARelease) {
    attach(R"(
device Pad A
axes X Y
buttons 2
state X=32767 Y=32767
state x3 B0=1
state B0=0
state B0=1
)");
    Mediator& m = mediator();
    inputNamed(*mapOf(0), "Button 0").ActionID = kSuspendTracking;
    const bool expected[] = {false, true, true, true, true, false};
    for (size_t poll = 0; poll < std::size(expected); ++poll) {
        pollAndProcess();
        EXPECT_EQ(m.liveMode().trackingSuspended(), expected[poll]) << "poll " << poll;
    }
}

TEST_F(ActionsTest, FailedPollsActOnNothing) {
    attach(R"(
device Pad A
axes X Y
buttons 2
state X=32767 Y=32767
state X=65535 B0=1
fail x3
state X=32767 B0=1
)");
    OrraInputMap& button = inputNamed(*mapOf(0), "Button 0");
    button.ActionID = kMelCommand;
    button.Param = "string $take = \"A\";";
    OrraInputMap& stick = inputNamed(*mapOf(0), "X Axis");
    stick.ActionID = kPanRightLeft;
    stick.Param = "1.0 0";
    for (int poll = 0; poll < 7; ++poll) {
        pollAndProcess();
    }
    // One press and one cycle of full stick, however long the device is gone while both are
    // held, and no new press once it is back with the button still down.
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"string $take = \"A\";"});
    EXPECT_NEAR(mediator().settings().offset()[0], 400 * kCentimetre, 1e-5);
}

TEST_F(ActionsTest, ControllersDriveTheirOwnMapsWhateverTheOrderOfTheFile) {
    attach(R"(
device Pad A
axes X Y
buttons 2
state X=65535 Y=32767
device Pad B
axes X Y
buttons 2
state X=32767 Y=32767
)");
    Mediator& m = mediator();
    OrraInputMap& aStick = inputNamed(*mapOf(0), "X Axis");
    aStick.ActionID = kPanRightLeft;
    aStick.Param = "1.0 0";
    OrraInputMap& bStick = inputNamed(*mapOf(1), "X Axis");
    bStick.ActionID = kDollyInOut;
    bStick.Param = "1.0 0";
    // The file lists the second controller first.
    m.controllers().profile()->ControllerMaps.reverse();
    reloadProfile();
    ASSERT_EQ(m.controllers().profile()->ControllerMaps.front().TypeName, "Pad B");

    pollAndProcess();
    const auto offset = m.settings().offset();
    EXPECT_NEAR(offset[0], 400 * kCentimetre, 1e-5);
    EXPECT_EQ(offset[1], 0.0);
    EXPECT_EQ(offset[2], 0.0);
    EXPECT_EQ(mapOf(0)->TypeName, "Pad A");
    EXPECT_EQ(inputNamed(*mapOf(0), "X Axis").CurrentValue, 1000);
    EXPECT_EQ(inputNamed(*mapOf(1), "X Axis").CurrentValue, 499);
}

TEST_F(ActionsTest, PlayAndRecordToggleAndRefreshTheLightsOfTheirOwnDevice) {
    // Two Pro controllers of one type: each map's lights go to its own device, not to the first
    // device of that type.
    attach(R"(
device Pad
ids 0x1234 0x0001
axes X Y
buttons 4
state X=32767 Y=32767
state B2=1
state B2=0
state B2=1
state B2=0
device Pad
ids 0x1234 0x0001
axes X Y
buttons 4
state x5 X=32767 Y=32767
state B3=1
state B3=0
state B3=1
)");
    Mediator& m = mediator();
    inputNamed(*mapOf(0), "Button 2").ActionID = kRecord;
    inputNamed(*mapOf(1), "Button 3").ActionID = kPlay;
    // Light 4 stays on from the Pro controller's start-up sequence.
    constexpr int kStartLight = 0x10;

    // The first cycle after start-up shows the first map's states on its device.
    m.controllers().refreshFeedback();
    pollAndProcess();
    EXPECT_EQ(reportedDevices(controllers()), std::vector<int>{0});
    EXPECT_FALSE(m.controllers().feedbackPending());

    pollAndProcess();  // Record
    EXPECT_TRUE(m.recordingKeys());
    EXPECT_TRUE(MAnimControl::isPlaying());
    EXPECT_EQ(reportedDevices(controllers()), std::vector<int>{0});
    EXPECT_EQ(lights(device(0)), kStartLight | 0x04);

    pollAndProcess();  // released: nothing to show
    EXPECT_TRUE(reportedDevices(controllers()).empty());

    pollAndProcess();  // Record again
    EXPECT_FALSE(m.recordingKeys());
    EXPECT_FALSE(MAnimControl::isPlaying());
    EXPECT_EQ(reportedDevices(controllers()), std::vector<int>{0});
    EXPECT_EQ(lights(device(0)), kStartLight);

    pollAndProcess();
    standin::clearScripts();
    reportedDevices(controllers());
    pollAndProcess();  // Play
    EXPECT_TRUE(m.controllers().playToggle());
    EXPECT_EQ(reportedDevices(controllers()), std::vector<int>{1});
    EXPECT_EQ(lights(device(1)), kStartLight | 0x08);

    pollAndProcess();
    pollAndProcess();  // Play again
    EXPECT_FALSE(m.controllers().playToggle());
    EXPECT_EQ(reportedDevices(controllers()), std::vector<int>{1});
    EXPECT_EQ(lights(device(1)), kStartLight);
    EXPECT_EQ(scriptTexts(), (std::vector<std::string>{"play -forward true;", "play -state off;"}));
    EXPECT_EQ(lights(device(0)), kStartLight);
}

TEST_F(ActionsTest, ChangingTheProfileOutsideALoadEndsItsPairings) {
    const std::string devices = R"(
device Pad A
axes X Y
buttons 2
state X=65535 B0=1
)";
    struct Case {
        const char* name;
        std::function<void(Mediator&)> change;
    };
    const Case cases[] = {
        {"cleared", [](Mediator& m) { m.controllers().profile()->ClearProfile(); }},
        {"read from another file",
         [this](Mediator& m) {
             ASSERT_EQ(m.controllers().profile()->ReadProfile(tempPath("empty.xml")), 0);
         }},
        {"map erased", [](Mediator& m) { m.controllers().profile()->ControllerMaps.pop_front(); }},
        {"new profile", [](Mediator& m) { *m.controllers().profile() = ControllerProfile(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(devices);
        ASSERT_NE(mapOf(0), nullptr);
        c.change(mediator());
        EXPECT_EQ(mediator().controllers().deviceMaps().at(0).map.get(), nullptr);
        // Polls nothing: under AddressSanitizer a write through a stale map would stop here.
        pollAndProcess();
    }
}

TEST_F(ActionsTest, ScriptReloadingTheProfileMidCycleReadsNoFreedMap) {
    attach(R"(
device Pad
ids 0x1234 0x0001
axes X Y
buttons 3
state X=32767 Y=32767
state B0=1 B1=1 B2=1
)");
    Mediator& m = mediator();
    OrraControllerMap& map = *mapOf(0);
    inputNamed(map, "Button 0").ActionID = kPlay;
    inputNamed(map, "Button 1").ActionID = kMelCommand;
    inputNamed(map, "Button 1").Param = "orraTestLaunch";
    // Runs after the reload: it looks its target up in the new profile.
    inputNamed(map, "Button 2").ActionID = kToggleAxisAction;
    inputNamed(map, "Button 2").Param = "X Axis,1,1.0 0,3,1.0 0";
    reloadProfile();

    std::string error;
    ASSERT_TRUE(standin::loadPlugin(ORRA_ACTIONS_LAUNCH_PLUGIN, &error)) << error;
    int launches = 0;
    launchCommand = [&] {
        ++launches;
        ASSERT_EQ(m.enumerateControllers(), 0);
        ASSERT_EQ(m.loadProfile(tempPath("profile.xml"), true), 0);
        controllers().reports().clear();  // the new device's start-up lights
    };
    pollAndProcess();  // at rest
    controllers().reports().clear();
    pollAndProcess();  // Play, then the reload, then the toggle
    launchCommand = nullptr;
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(m.controllers().playToggle());
    // The map the cycle started from is gone; its lights are not sent anywhere.
    EXPECT_TRUE(reportedDevices(controllers()).empty());
    ASSERT_NE(mapOf(0), nullptr);
    EXPECT_EQ(inputNamed(*mapOf(0), "X Axis").ActionID, kPanRightLeft);
    MAnimControl::stop();
    EXPECT_TRUE(
        standin::unloadPlugin(std::filesystem::path(ORRA_ACTIONS_LAUNCH_PLUGIN).stem().string()));
}

TEST_F(ActionsTest, EnumerateControllersReportsTheDeviceLayersResult) {
    struct Case {
        const char* name;
        bool sourceFails;
        const char* devices;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {"one controller", false, "device Pad A\naxes X Y\n", 0, nullptr},
        {"no controller", false, "", 3, "[Mediator] Error 3 enumerating controllers."},
        {"no joystick source", true, "", 1, "[Mediator] Error 1 enumerating controllers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        standin::clearOutput();
        useVirtualDevices(c.devices);
        if (c.sourceFails) {
            m.controllers().controllerSet()->SetSourceFactory(
                [] { return std::unique_ptr<controllers::JoystickSource>(); });
        }
        EXPECT_EQ(m.enumerateControllers(), c.result);
        if (c.line != nullptr) {
            EXPECT_EQ(countOutput(c.line), 1);
        } else {
            EXPECT_TRUE(standin::outputLines().empty());
        }
    }
}

TEST_F(ActionsTest, ReenumeratedControllersArePolledOnlyOnceAProfilePairsThem) {
    connectToFakeServer();  // "Toggle Live" goes live only with a connection
    attach(R"(
device Pad A
axes X Y
buttons 2
state B0=1
)");
    Mediator& m = mediator();
    inputNamed(*mapOf(0), "Button 0").ActionID = kToggleLive;
    ASSERT_EQ(m.enumerateControllers(), 0);
    pollAndProcess();
    EXPECT_FALSE(m.liveMode().isLive());

    reloadProfile();
    pollAndProcess();
    EXPECT_TRUE(m.liveMode().isLive());
}

}  // namespace
}  // namespace orra::actions_test
