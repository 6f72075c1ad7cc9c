#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DialogFixture.h"
#include "VorlinkSimulator.h"
#include "ui/LocalAddress.h"

namespace {

using orra::ui_test::countOutput;
using orra::ui_test::DialogTest;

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

QStringList items(QComboBox* combo) {
    QStringList list;
    for (int k = 0; k < combo->count(); ++k) {
        list << combo->itemText(k);
    }
    return list;
}

// The operator picks entry index of a combo (activated runs the slot).
void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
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
    EXPECT_STREQ(mediator().serverAddress, address_.c_str());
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
    EXPECT_STREQ(mediator().cameraName, "perspShape");
    EXPECT_FALSE(mediator().suspendTracking);

    liveButton()->click();
    EXPECT_TRUE(mediator().live);
    EXPECT_TRUE(liveButton()->isChecked());

    recordingButton()->click();
    EXPECT_TRUE(mediator().recordingKeys);
    EXPECT_EQ(countOutput("[Orra Dialog] Record started."), 1);
    recordingButton()->click();
    EXPECT_FALSE(mediator().recordingKeys);
    EXPECT_EQ(countOutput("[Orra Dialog] Recording stopped."), 1);

    // Pressing Connect while connected leaves live mode and disconnects.
    connectButton()->click();
    EXPECT_FALSE(mediator().isConnected());
    EXPECT_FALSE(mediator().live);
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
    EXPECT_STREQ(mediator().serverAddress, "127.0.0.1");  // kept: only a success stores it
    EXPECT_EQ(items(widget<QComboBox>("rigidBodyCombo")), QStringList({"Old"}));
}

TEST_F(ConnectionPanelTest, LiveNeedsAConnection) {
    liveButton()->click();
    EXPECT_FALSE(mediator().live);
    EXPECT_FALSE(liveButton()->isChecked());
    EXPECT_EQ(countOutput("[Orra Dialog] Must Connect before going Live."), 1);

    // A rigid-body choice leaves live and tries to go live again: two refusals, the id is set.
    mediator().rigidBodyNames = {"Rig", "Boom"};
    mediator().rigidBodyIds = {{"Rig", 4}, {"Boom", 7}};
    dialog().refreshRigidBodyCombo();
    EXPECT_EQ(widget<QComboBox>("rigidBodyCombo")->currentIndex(), 0);  // rigidBodyId 0 is none
    choose(widget<QComboBox>("rigidBodyCombo"), 1);
    EXPECT_EQ(mediator().poseSettings().rigidBodyId, 4);
    EXPECT_EQ(countOutput("[Orra Dialog] Must Connect before going Live."), 3);
    choose(widget<QComboBox>("rigidBodyCombo"), 0);
    EXPECT_EQ(mediator().poseSettings().rigidBodyId, 0);
}

TEST_F(ConnectionPanelTest, RigidBodyChoiceGoesLiveWhenConnected) {
    startSimulator();
    connectButton()->click();
    ASSERT_TRUE(mediator().isConnected());
    choose(widget<QComboBox>("rigidBodyCombo"), 1);
    EXPECT_EQ(mediator().poseSettings().rigidBodyId, 4);
    EXPECT_TRUE(mediator().live);
}

TEST_F(ConnectionPanelTest, CameraComboSelectsClearsAndKeepsTheMediatorsCamera) {
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentIndex(), 0);

    choose(cameras, 3);
    EXPECT_STREQ(mediator().cameraName, "frontShape");
    standin::createCamera("vcam", "vcamShape");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentText(), "frontShape");
    EXPECT_EQ(cameras->count(), 6);

    choose(cameras, 0);  // "<Not Set>"
    EXPECT_STREQ(mediator().cameraName, "");
    dialog().refreshMayaCameraCombo();
    EXPECT_EQ(cameras->currentIndex(), 0);
}

TEST_F(ConnectionPanelTest, RefillsRunNoSlot) {
    mediator().rigidBodyNames = {"Rig"};
    mediator().rigidBodyIds = {{"Rig", 4}};
    mediator().setRigidBodyId(4);
    dialog().refreshLists();
    EXPECT_EQ(widget<QComboBox>("rigidBodyCombo")->currentText(), "Rig");
    // No slot ran: no live attempt, no camera switch.
    EXPECT_EQ(countOutput("[Orra Dialog]"), 0);
    EXPECT_STREQ(mediator().cameraName, "");
}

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
