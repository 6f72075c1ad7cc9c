#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DialogFixture.h"
#include "VorlinkSimulator.h"
#include "controllers/ControllerProfile.h"
#include "mediator/ControllerActionIds.h"
#include "platform/OwnNameTable.h"
#include "ui/LocalAddress.h"

namespace {

using orra::ui_test::choose;
using orra::ui_test::countOutput;
using orra::ui_test::DialogTest;
using orra::ui_test::items;

// 127.0.a.b from the test's name, apart from every other test's (and from 127.0.0.1, which the
// demo uses), so that ctest may run the tests in parallel.
std::string addressForCurrentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t h =
        std::hash<std::string>{}(std::string("ui.") + info->test_suite_name() + "." + info->name());
    return "127.0." + std::to_string(10 + h % 240) + "." + std::to_string(2 + (h / 240) % 250);
}

int lookups = 0;
std::string loopbackLookup() {
    ++lookups;
    return "127.0.0.1";
}

class ConnectionPanelTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        lookups = 0;
        // Multicast from a test address needs the loopback interface.
        dialog().setLocalAddressLookup(&loopbackLookup);
        widget<QLineEdit>("serverAddressEdit")->setText(QString::fromStdString(address_));
    }
    void TearDown() override {
        DialogTest::TearDown();  // the Mediator goes first: it disconnects from the simulator
        if (simulator_) {
            simulator_->stop();
        }
    }

    void startSimulator(bool unicast = false) {
        VorlinkSimulatorOptions options;
        options.address = address_;
        options.motion = SimulatedMotion::Still;
        options.quiet = true;
        options.unicast = unicast;
        ASSERT_TRUE(VorlinkSimulator::ParseBodies("Rig:4,Boom:7", &options.bodies));
        simulator_ = std::make_unique<VorlinkSimulator>(options);
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
    }

    QPushButton* connectButton() { return widget<QPushButton>("connectButton"); }
    QPushButton* liveButton() { return widget<QPushButton>("liveButton"); }
    QPushButton* recordingButton() { return widget<QPushButton>("recordingButton"); }

    const std::string address_ = addressForCurrentTest();
    std::unique_ptr<VorlinkSimulator> simulator_;
};

TEST_F(ConnectionPanelTest, ConnectChooseGoLiveRecordAndDisconnect) {
    startSimulator();
    connectButton()->click();
    ASSERT_TRUE(mediator().isConnected());
    EXPECT_TRUE(connectButton()->isChecked());
    EXPECT_EQ(countOutput("Connected : Halcyra"), 1);
    EXPECT_EQ(mediator().settings().serverAddress(), address_);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(countOutput("[Mediator] Connecting to Halcyra at " + address_ + " from 127.0.0.1"),
              1);

    // The rigid body the Mediator chose at connect (the last listed) is selected.
    auto* bodies = widget<QComboBox>("rigidBodyCombo");
    EXPECT_EQ(items(bodies), QStringList({"<Not Set>", "Rig", "Boom"}));
    EXPECT_EQ(bodies->currentText(), "Boom");
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    EXPECT_EQ(items(cameras),
              QStringList({"<Not Set>", "perspShape", "topShape", "frontShape", "sideShape"}));

    choose(cameras, 1);
    EXPECT_EQ(mediator().cameraName(), "perspShape");
    EXPECT_FALSE(mediator().liveMode().trackingSuspended());

    liveButton()->click();
    EXPECT_TRUE(mediator().liveMode().isLive());
    EXPECT_TRUE(liveButton()->isChecked());

    recordingButton()->click();
    EXPECT_TRUE(mediator().recordingKeys());
    EXPECT_EQ(countOutput("[Orra Dialog] Record started."), 1);
    recordingButton()->click();
    EXPECT_FALSE(mediator().recordingKeys());
    EXPECT_EQ(countOutput("[Orra Dialog] Recording stopped."), 1);

    // Pressing Connect while connected leaves live mode and disconnects.
    connectButton()->click();
    EXPECT_FALSE(mediator().isConnected());
    EXPECT_FALSE(mediator().liveMode().isLive());
    EXPECT_FALSE(connectButton()->isChecked());
    EXPECT_FALSE(liveButton()->isChecked());
    EXPECT_EQ(countOutput("Not Connected."), 1);
    EXPECT_EQ(countOutput("MST"), 0);  // direct mode starts no capture server
    EXPECT_EQ(items(bodies), QStringList({"<Not Set>"}));
}

TEST_F(ConnectionPanelTest, UnicastIsReadFromTheSettingsTab) {
    startSimulator(true);
    widget<QRadioButton>("UnicastRadioButton")->setChecked(true);
    connectButton()->click();
    ASSERT_TRUE(mediator().isConnected());
    // Only a unicast client keeps its registration alive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (simulator_->keepalivesReceived() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(simulator_->keepalivesReceived(), 0u);
}

TEST_F(ConnectionPanelTest, FailedConnectShowsTheCodeAndLeavesTheListsAlone) {
    // Nothing serves this address.
    widget<QComboBox>("rigidBodyCombo")->addItem(QStringLiteral("Old"));
    connectButton()->click();
    EXPECT_FALSE(mediator().isConnected());
    EXPECT_EQ(countOutput("Error Connecting : 1"), 1);
    EXPECT_FALSE(connectButton()->isChecked());
    EXPECT_FALSE(liveButton()->isChecked());
    // Kept: only a success stores it.
    EXPECT_EQ(mediator().settings().serverAddress(), "127.0.0.1");
    EXPECT_EQ(items(widget<QComboBox>("rigidBodyCombo")), QStringList({"Old"}));
}

TEST_F(ConnectionPanelTest, LiveNeedsAConnection) {
    liveButton()->click();
    EXPECT_FALSE(mediator().liveMode().isLive());
    EXPECT_FALSE(liveButton()->isChecked());
    EXPECT_EQ(countOutput("[Orra Dialog] Must Connect before going Live."), 1);

    // The bodies of a server that has gone since are still listed. A rigid-body choice while not
    // live only sets the id: no attempt to go live, no second refusal.
    connectToFakeServer();
    fakeServer().lost = true;
    ASSERT_FALSE(mediator().isConnected());
    mediator().settings().setRigidBodyId(0);
    dialog().refreshRigidBodyCombo();
    EXPECT_EQ(items(widget<QComboBox>("rigidBodyCombo")),
              QStringList({"<Not Set>", "Rig", "Boom"}));
    EXPECT_EQ(widget<QComboBox>("rigidBodyCombo")->currentIndex(), 0);  // rigidBodyId 0 is none
    choose(widget<QComboBox>("rigidBodyCombo"), 1);
    EXPECT_EQ(mediator().settings().pose().rigidBodyId, 4);
    EXPECT_FALSE(mediator().liveMode().isLive());
    EXPECT_FALSE(liveButton()->isChecked());
    EXPECT_EQ(countOutput("[Orra Dialog] Must Connect before going Live."), 1);
    choose(widget<QComboBox>("rigidBodyCombo"), 0);
    EXPECT_EQ(mediator().settings().pose().rigidBodyId, 0);
}

// A rigid body chosen while live is followed live at once; one chosen while not live is only
// picked: the choice does not go live by itself.
TEST_F(ConnectionPanelTest, RigidBodyChoiceKeepsTheLiveState) {
    startSimulator();
    connectButton()->click();
    ASSERT_TRUE(mediator().isConnected());
    choose(widget<QComboBox>("rigidBodyCombo"), 1);
    EXPECT_EQ(mediator().settings().pose().rigidBodyId, 4);
    EXPECT_FALSE(mediator().liveMode().isLive());
    EXPECT_FALSE(liveButton()->isChecked());

    liveButton()->click();
    ASSERT_TRUE(mediator().liveMode().isLive());
    choose(widget<QComboBox>("rigidBodyCombo"), 2);
    EXPECT_EQ(mediator().settings().pose().rigidBodyId, 7);
    EXPECT_TRUE(mediator().liveMode().isLive());
    EXPECT_TRUE(liveButton()->isChecked());
}

TEST_F(ConnectionPanelTest, CameraComboSelectsClearsAndKeepsTheMediatorsCamera) {
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentIndex(), 0);

    choose(cameras, 3);
    EXPECT_EQ(mediator().cameraName(), "frontShape");
    standin::createCamera("vcam", "vcamShape");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentText(), "frontShape");
    EXPECT_EQ(cameras->count(), 6);

    choose(cameras, 0);  // "<Not Set>"
    EXPECT_EQ(mediator().cameraName(), "");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentIndex(), 0);
}

TEST_F(ConnectionPanelTest, RefillsRunNoSlot) {
    fakeServer().rigidBodies = {{"Rig", 4}};
    connectToFakeServer();
    ASSERT_EQ(mediator().settings().pose().rigidBodyId, 4);
    dialog().refreshLists();
    EXPECT_EQ(widget<QComboBox>("rigidBodyCombo")->currentText(), "Rig");
    // No slot ran: no live attempt, no camera switch.
    EXPECT_EQ(countOutput("[Orra Dialog]"), 0);
    EXPECT_EQ(mediator().cameraName(), "");
}

// ---- Live through the host's device channels ---------------------------------------------------

std::vector<std::string> deviceScripts() {
    std::vector<std::string> texts;
    for (const standin::ScriptRecord& record : standin::scripts()) {
        if (record.text.find("Device") != std::string::npos ||
            record.text.find("DataServer") != std::string::npos ||
            record.text.find("applyTake") != std::string::npos) {
            texts.push_back(record.text);
        }
    }
    return texts;
}

// The transforms the host's device client feeds, one per attached channel.
std::vector<std::string> attachedTransforms() {
    standin::DeviceInfo info;
    std::vector<std::string> names;
    if (standin::deviceInfo("Lumis", &info)) {
        for (const standin::DeviceAttachment& attachment : info.attachments) {
            names.push_back(standin::nodeName(attachment.node));
        }
    }
    return names;
}

const std::vector<std::string> kAllOnPersp(6, "persp");
const std::vector<std::string> kAllOnSide(6, "side");

// With "Use Mocap Channels" set, the panel's Live runs the capture server of the test's own
// Mediator, which publishes in a name table of this process's own; the host's own device client
// connects to it, as the host does.
class DeviceChannelPanelTest : public ConnectionPanelTest {
  protected:
    void SetUp() override {
        ConnectionPanelTest::SetUp();
        standin::setDeviceClient(&standin::hostDeviceClient());
        widget<QCheckBox>("UseMocapChannelsCheck")->click();
        ASSERT_TRUE(mediator().liveMode().usesMocapChannels());
    }
    void TearDown() override {
        ConnectionPanelTest::TearDown();  // the Mediator stops a server still running
        standin::setDeviceClient(nullptr);
    }

    void connectAndChoosePersp() {
        startSimulator();
        connectButton()->click();
        ASSERT_TRUE(mediator().isConnected());
        choose(widget<QComboBox>("mayaCameraCombo"), 1);
        ASSERT_EQ(mediator().cameraName(), "perspShape");
    }

    // Runs the panel's timer, as the host's main thread would between events, until the capture
    // server listens and the session is live; false when it does not get there.
    bool timerFinishesGoingLive() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mediator().liveMode().state() == LiveMode::State::Starting &&
               std::chrono::steady_clock::now() < deadline) {
            dialog().MyTimerUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        dialog().MyTimerUpdate();
        return mediator().liveMode().state() == LiveMode::State::Live;
    }

    // Pumps the host until the camera's transform holds the still body's position (0, 150,
    // 200 cm); false when it does not get there.
    static bool cameraFollowsTheBody(const char* transform) {
        const MObject node = standin::findNode(transform);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            standin::advance(0.0);
            double y = 0.0, z = 0.0;
            if (standin::getAttribute(node, "translateY", &y) &&
                standin::getAttribute(node, "translateZ", &z) && std::abs(y - 150.0) < 0.5 &&
                std::abs(z - 200.0) < 0.5) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    orra::platform::testing::OwnNameTable nameTable_{"ui_device"};
};

TEST_F(DeviceChannelPanelTest, LiveRecordCameraSwitchAndLeavingLive) {
    connectAndChoosePersp();
    // Not live: no device is defined yet, so the camera choice sends the host nothing.
    EXPECT_TRUE(deviceScripts().empty());

    // Going live does not wait for the capture server: the button shows the start under way,
    // and the timer finishes it once the server listens.
    liveButton()->click();
    EXPECT_TRUE(mediator().captureServerRunning());
    EXPECT_TRUE(liveButton()->isChecked());
    if (mediator().liveMode().state() == LiveMode::State::Starting) {
        EXPECT_EQ(liveButton()->text(), "Starting");
        EXPECT_EQ(countOutput("[Orra Dialog] MST started."), 0);
    }
    ASSERT_TRUE(timerFinishesGoingLive());
    EXPECT_TRUE(mediator().liveMode().isLive());
    EXPECT_EQ(liveButton()->text(), "Live");
    EXPECT_EQ(countOutput("[Orra Dialog] MST started."), 1);
    standin::DeviceInfo info;
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.serverName, "Halcyra");
    EXPECT_EQ(attachedTransforms(), kAllOnPersp);
    EXPECT_TRUE(cameraFollowsTheBody("persp"));
    dialog().MyTimerUpdate();
    EXPECT_TRUE(liveButton()->isChecked());

    // Record is the host's device recording; the button stays down while the take runs, so the
    // next press stops it.
    recordingButton()->click();
    EXPECT_EQ(countOutput("[Orra Dialog] Record started."), 1);
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_TRUE(info.recording);
    for (int pump = 0; pump < 5; ++pump) {
        standin::advance(0.0);
        dialog().MyTimerUpdate();
        EXPECT_TRUE(recordingButton()->isChecked());
    }
    recordingButton()->click();
    EXPECT_EQ(countOutput("[Orra Dialog] Recording stopped."), 1);
    EXPECT_FALSE(recordingButton()->isChecked());
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_FALSE(info.recording);
    EXPECT_GT(info.takeSamples, 0u);
    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(standin::findNode("persp"), "translateY", &keys));
    ASSERT_FALSE(keys.empty());
    EXPECT_NEAR(keys.back().value, 150.0, 0.5);

    // A camera switch while live moves the channels to the new camera.
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    choose(cameras, cameras->findText("sideShape"));
    EXPECT_EQ(attachedTransforms(), kAllOnSide);
    EXPECT_TRUE(cameraFollowsTheBody("side"));
    // "<Not Set>" detaches and attaches nothing.
    choose(cameras, 0);
    EXPECT_TRUE(attachedTransforms().empty());
    EXPECT_TRUE(standin::deviceInfo("Lumis", nullptr));
    choose(cameras, cameras->findText("perspShape"));

    // Leaving live detaches, undefines the device and stops the server.
    standin::clearScripts();
    liveButton()->click();
    EXPECT_FALSE(mediator().liveMode().isLive());
    EXPECT_FALSE(mediator().captureServerRunning());
    EXPECT_EQ(countOutput("[Orra Dialog] MST stopped."), 1);
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    EXPECT_EQ(deviceScripts(), (std::vector<std::string>{"detachDeviceAttr -d \"Lumis\";",
                                                         "defineDataServer -undefine -d "
                                                         "$deviceName;"}));
}

// Choosing a rigid body leaves live and goes live again: the server restarts on the camera. Then
// Connect, pressed while live, leaves live before it disconnects.
TEST_F(DeviceChannelPanelTest, RigidBodyChoiceRestartsTheServerAndConnectLeavesLiveFirst) {
    connectAndChoosePersp();
    liveButton()->click();
    ASSERT_TRUE(mediator().captureServerRunning());
    ASSERT_TRUE(timerFinishesGoingLive());

    choose(widget<QComboBox>("rigidBodyCombo"), 1);
    EXPECT_EQ(mediator().settings().pose().rigidBodyId, 4);
    EXPECT_TRUE(mediator().liveMode().isLive());
    ASSERT_TRUE(timerFinishesGoingLive());
    EXPECT_EQ(countOutput("[Orra Dialog] MST stopped."), 1);
    EXPECT_EQ(countOutput("[Orra Dialog] MST started."), 2);
    EXPECT_EQ(attachedTransforms(), kAllOnPersp);
    EXPECT_TRUE(cameraFollowsTheBody("persp"));

    // A device take still running when live ends is over: the button does not stay down.
    recordingButton()->click();
    ASSERT_TRUE(recordingButton()->isChecked());
    connectButton()->click();
    EXPECT_FALSE(mediator().isConnected());
    EXPECT_FALSE(mediator().captureServerRunning());
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    EXPECT_FALSE(recordingButton()->isChecked());
    const std::vector<std::string> lines = orra::ui_test::infoLines();
    const auto stopped = std::find(lines.begin(), lines.end(), "[Orra Dialog] MST stopped.");
    const auto disconnected = std::find(lines.begin(), lines.end(), "Not Connected.");
    ASSERT_NE(disconnected, lines.end());
    EXPECT_LT(stopped, disconnected);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Orra Dialog] MST stopped."), 2);
}

// The live mode cannot change under a live session: leaving live must tear down what going live
// set up, and the host callbacks and the capture server must never both move the camera.
TEST_F(DeviceChannelPanelTest, UseMocapChannelsWaitsUntilLiveIsLeft) {
    connectAndChoosePersp();
    auto* check = widget<QCheckBox>("UseMocapChannelsCheck");
    // Refused while the capture server starts, and once it serves.
    liveButton()->click();
    check->click();
    EXPECT_TRUE(mediator().liveMode().usesMocapChannels());
    EXPECT_TRUE(check->isChecked());
    ASSERT_TRUE(timerFinishesGoingLive());
    check->click();
    EXPECT_TRUE(mediator().liveMode().usesMocapChannels());
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(countOutput("[Orra Dialog] Leave Live before changing Use Mocap Channels."), 2);

    // A controller's "Toggle Live" leaves live as the button does, server and all, and goes
    // live again the same way.
    mediator().liveMode().requestToggle();
    EXPECT_FALSE(mediator().captureServerRunning());
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    dialog().MyTimerUpdate();
    EXPECT_FALSE(liveButton()->isChecked());
    mediator().liveMode().requestToggle();
    ASSERT_TRUE(timerFinishesGoingLive());
    EXPECT_TRUE(liveButton()->isChecked());
    EXPECT_EQ(attachedTransforms(), kAllOnPersp);
    liveButton()->click();
    ASSERT_FALSE(mediator().captureServerRunning());
    check->click();
    EXPECT_FALSE(mediator().liveMode().usesMocapChannels());

    // The same in direct mode.
    liveButton()->click();
    ASSERT_TRUE(mediator().liveMode().isLive());
    check->click();
    EXPECT_FALSE(mediator().liveMode().usesMocapChannels());
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(countOutput("[Orra Dialog] Leave Live before changing Use Mocap Channels."), 3);
}

// ---- The same switches from a controller -------------------------------------------------------

// What going live, switching camera and leaving live leave behind, whoever asked.
struct LiveOutcome {
    bool live = false;
    LiveMode::State state = LiveMode::State::Off;
    bool serverRunning = false;
    std::string camera;
    std::vector<std::string> channelsOn;  // the transforms the device channels feed
    bool suspended = false;

    bool operator==(const LiveOutcome& o) const {
        return live == o.live && state == o.state && serverRunning == o.serverRunning &&
               camera == o.camera && channelsOn == o.channelsOn && suspended == o.suspended;
    }
};

std::ostream& operator<<(std::ostream& out, const LiveOutcome& o) {
    out << "live " << o.live << ", state " << static_cast<int>(o.state) << ", server "
        << o.serverRunning << ", camera " << o.camera << ", channels on";
    for (const std::string& name : o.channelsOn) {
        out << " " << name;
    }
    return out << ", suspended " << o.suspended;
}

// A controller whose button A toggles live and whose button B changes to the side camera; the
// buttons are pressed as the callbacks run the actions (on the main thread) or, while the capture
// server serves the controllers, on a thread of their own.
class LiveControlsTest : public DeviceChannelPanelTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        DeviceChannelPanelTest::SetUp();
        if (!GetParam()) {
            widget<QCheckBox>("UseMocapChannelsCheck")->click();  // back to direct mode
            ASSERT_FALSE(mediator().liveMode().usesMocapChannels());
        }
        auto lock = mediator().controllers().lockProfile();
        OrraControllerMap map;
        map.Name = "Pad";
        map.InputMaps = {button("A", orra::actions::kToggleLive, ""),
                         button("B", orra::actions::kChangeCamera, "sideShape")};
        mediator().controllers().profile()->ControllerMaps = {map};
    }

    static OrraInputMap button(const std::string& name, int32_t action, const std::string& param) {
        OrraInputMap input;
        input.Name = name;
        input.Type = orra::actions::kButtonInput;
        input.ActionID = action;
        input.Param = param;
        return input;
    }

    void press(int index) {
        auto setValue = [&](int32_t value) {
            auto lock = mediator().controllers().lockProfile();
            OrraInputMap* input = mediator().controllers().inputAt(0, index);
            ASSERT_NE(input, nullptr);
            input->PreviousValue = 0;
            input->CurrentValue = value;
        };
        setValue(1);
        if (mediator().captureServerRunning()) {
            std::thread serving([&] { mediator().processControllerActions(); });
            serving.join();
        } else {
            mediator().processControllerActions();
        }
        setValue(0);
        // The host's callbacks run what the actions left for the main thread.
        mediator().runHostWork();
    }

    LiveOutcome outcome() {
        LiveOutcome o;
        o.live = mediator().liveMode().isLive();
        o.state = mediator().liveMode().state();
        o.serverRunning = mediator().captureServerRunning();
        o.camera = mediator().cameraName();
        o.channelsOn = attachedTransforms();
        o.suspended = mediator().liveMode().trackingSuspended();
        return o;
    }
};

TEST_P(LiveControlsTest, ToggleLiveAndChangeCameraDoWhatThePanelDoes) {
    connectAndChoosePersp();
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    const int side = cameras->findText("sideShape");
    ASSERT_GT(side, 0);

    liveButton()->click();
    ASSERT_TRUE(timerFinishesGoingLive());
    const LiveOutcome panelLive = outcome();
    choose(cameras, side);
    const LiveOutcome panelSwitched = outcome();
    liveButton()->click();
    const LiveOutcome panelLeft = outcome();
    EXPECT_EQ(panelLive.channelsOn, GetParam() ? kAllOnPersp : std::vector<std::string>());
    EXPECT_EQ(panelSwitched.channelsOn, GetParam() ? kAllOnSide : std::vector<std::string>());
    EXPECT_FALSE(panelLeft.live);

    choose(cameras, 1);  // back on persp, not live
    ASSERT_EQ(mediator().cameraName(), "perspShape");
    press(0);
    ASSERT_TRUE(timerFinishesGoingLive());
    EXPECT_EQ(outcome(), panelLive);
    EXPECT_TRUE(liveButton()->isChecked());
    press(1);
    EXPECT_EQ(outcome(), panelSwitched);
    press(0);
    EXPECT_EQ(outcome(), panelLeft);
    dialog().MyTimerUpdate();
    EXPECT_FALSE(liveButton()->isChecked());
    EXPECT_EQ(countOutput("MST started."), GetParam() ? 2 : 0);
    // The controller's switch also looks through the new camera.
    int lookThrough = 0;
    for (const standin::ScriptRecord& record : standin::scripts()) {
        lookThrough += record.text == "lookThru |side|sideShape" ? 1 : 0;
    }
    EXPECT_EQ(lookThrough, 1);
}

INSTANTIATE_TEST_SUITE_P(BothLiveModes, LiveControlsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MocapChannels" : "Direct";
                         });

}  // namespace

namespace {

TEST(LocalAddressTest, IsADottedIpv4Address) {
    const std::string address = getLocalAddress();
    int parts[4];
    char tail = 0;
    ASSERT_EQ(std::sscanf(address.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2],
                          &parts[3], &tail),
              4)
        << address;
    for (int part : parts) {
        EXPECT_GE(part, 0);
        EXPECT_LE(part, 255);
    }
}

}  // namespace
