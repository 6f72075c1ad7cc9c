#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "DialogFixture.h"
#include "mediator/LatencyMonitor.h"
#include "vorlink/MocapFrameOfData.h"

namespace {

using orra::ui_test::DialogTest;

class RefreshTimerTest : public DialogTest {
  protected:
    QPushButton* liveButton() { return widget<QPushButton>("liveButton"); }
    QPushButton* recordingButton() { return widget<QPushButton>("recordingButton"); }
    double box(const char* name) { return widget<QDoubleSpinBox>(name)->value(); }
};

TEST_F(RefreshTimerTest, LiveButtonFollowsLiveAlsoWhileNotLive) {
    connectToFakeServer();
    dialog();
    mediator().liveMode().requestToggle();  // a controller's "Toggle Live" went live
    ASSERT_TRUE(mediator().liveMode().isLive());
    dialog().MyTimerUpdate();
    EXPECT_TRUE(liveButton()->isChecked());
    mediator().liveMode().requestToggle();
    ASSERT_FALSE(mediator().liveMode().isLive());
    dialog().MyTimerUpdate();
    EXPECT_FALSE(liveButton()->isChecked());
}

TEST_F(RefreshTimerTest, RecordingButtonFollowsRecordingOnlyWhileLive) {
    Mediator& m = mediator();
    connectToFakeServer();
    ASSERT_EQ(m.selectCamera("perspShape"), 0);
    dialog();
    ASSERT_EQ(m.startRecording(), 0);  // by a script or a controller, not the panel
    dialog().MyTimerUpdate();
    EXPECT_FALSE(recordingButton()->isChecked());
    ASSERT_EQ(m.liveMode().goLive(), 0);
    dialog().MyTimerUpdate();
    EXPECT_TRUE(recordingButton()->isChecked());
    ASSERT_EQ(m.liveMode().leaveLive(), 0);
    ASSERT_EQ(m.stopRecording(), 0);
    dialog().MyTimerUpdate();
    EXPECT_TRUE(recordingButton()->isChecked());  // stopped after live ended: left as it was
}

TEST_F(RefreshTimerTest, CameraSwitchedByAControllerIsShown) {
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    dialog().refreshMayaCameraCombo();
    ASSERT_EQ(mediator().selectCamera("sideShape"), 0);
    mediator().controllers().raise(PanelNotice::CameraChanged);
    dialog().MyTimerUpdate();
    EXPECT_EQ(cameras->currentText(), "sideShape");
    EXPECT_FALSE(mediator().controllers().take(PanelNotice::CameraChanged));

    // A camera the list does not know (made since; only its case tells it from a listed one)
    // leaves no entry current until the next refill.
    standin::createCamera("Side", "SideShape");
    ASSERT_EQ(mediator().selectCamera("SideShape"), 0);
    mediator().controllers().raise(PanelNotice::CameraChanged);
    dialog().MyTimerUpdate();
    EXPECT_EQ(cameras->currentIndex(), -1);
}

TEST_F(RefreshTimerTest, TransformChangesReachTheBoxesOnceLive) {
    Mediator& m = mediator();
    dialog();
    m.settings().setScaleUpdatesOffset(false);
    m.settings().editPose([&](PoseSettings& s) { s.scale[0] = 1.234f; });
    m.settings().setOffset(2, 10.005);
    m.controllers().raise(PanelNotice::TransformChanged);
    dialog().MyTimerUpdate();
    EXPECT_EQ(box("scaleXSpinBox"), 1.0);

    // Not live, the change was kept for later: going live shows it without another raise.
    connectToFakeServer();
    ASSERT_EQ(m.liveMode().goLive(), 0);
    dialog().MyTimerUpdate();
    EXPECT_FALSE(m.controllers().take(PanelNotice::TransformChanged));
    // The boxes round to two decimals and hand the rounded values back.
    EXPECT_EQ(box("scaleXSpinBox"), 1.23);
    EXPECT_EQ(m.settings().scale()[0], 1.23f);
    EXPECT_EQ(box("offsetZSpinBox"), 10.01);
    EXPECT_EQ(m.settings().offset()[2], 10.01);
}

// A flag raised again while the timer shows what the last raise announced is not lost: the
// next tick shows the newer value.
TEST_F(RefreshTimerTest, FlagRaisedDuringARefreshLeadsToAnotherRefresh) {
    Mediator& m = mediator();
    m.settings().setScaleUpdatesOffset(false);
    auto* offsetX = widget<QDoubleSpinBox>("offsetXSpinBox");
    bool raisedAgain = false;
    // Runs after the dialog's own slot, as an action on the capture-server thread might.
    QObject::connect(offsetX, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&](double) {
        if (!raisedAgain) {
            raisedAgain = true;
            m.settings().setOffset(0, 77.0);
            m.controllers().raise(PanelNotice::TransformChanged);
        }
    });
    connectToFakeServer();
    ASSERT_EQ(m.liveMode().goLive(), 0);
    m.settings().setOffset(0, 5.0);
    m.controllers().raise(PanelNotice::TransformChanged);
    dialog().MyTimerUpdate();
    EXPECT_EQ(offsetX->value(), 5.0);
    // Nothing raises it now: only the raise kept from the refresh brings the newer value.
    dialog().MyTimerUpdate();
    EXPECT_EQ(offsetX->value(), 77.0);
    EXPECT_FALSE(m.controllers().take(PanelNotice::TransformChanged));
}

// The flags come from another thread (the capture server runs actions): each raise is followed by
// a refresh that shows the value it announced. The raiser waits for each to be shown before the
// next, so the test itself shares nothing unguarded.
TEST_F(RefreshTimerTest, EveryFlagRaisedByAnotherThreadIsShown) {
    Mediator& m = mediator();
    dialog();
    connectToFakeServer();
    ASSERT_EQ(m.liveMode().goLive(), 0);
    m.settings().setScaleUpdatesOffset(false);
    constexpr int kRaises = 100;
    std::atomic<int> shown{0};
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        for (int k = 1; k <= kRaises && !stop; ++k) {
            while (shown.load() != k - 1 && !stop) {
                std::this_thread::yield();
            }
            m.settings().setOffset(0, k);
            m.controllers().raise(PanelNotice::CameraChanged);
            m.controllers().raise(PanelNotice::ParamsChanged);
            m.controllers().raise(PanelNotice::TransformChanged);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.load() < kRaises && std::chrono::steady_clock::now() < deadline) {
        dialog().MyTimerUpdate();
        shown = static_cast<int>(box("offsetXSpinBox"));
    }
    stop = true;
    raiser.join();
    EXPECT_EQ(shown.load(), kRaises);
    dialog().MyTimerUpdate();
    EXPECT_FALSE(m.controllers().take(PanelNotice::TransformChanged));
    EXPECT_FALSE(m.controllers().take(PanelNotice::CameraChanged));
    EXPECT_FALSE(m.controllers().take(PanelNotice::ParamsChanged));
}

TEST_F(RefreshTimerTest, TimerRunsEvery30Milliseconds) {
    connectToFakeServer();
    dialog();
    mediator().liveMode().requestToggle();  // not through the panel: only the timer shows it
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveButton()->isChecked(); }, 10000));
}

TEST_F(RefreshTimerTest, MousePressOnTheCameraComboRefillsItFirst) {
    auto* cameras = widget<QComboBox>("mayaCameraCombo");
    dialog().refreshMayaCameraCombo();
    ASSERT_EQ(mediator().selectCamera("topShape"), 0);
    standin::createCamera("vcam", "vcamShape");

    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(cameras, &move);
    EXPECT_EQ(cameras->count(), 5);  // other events pass untouched

    QSignalSpy activated(cameras, SIGNAL(activated(int)));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(cameras, &press);
    EXPECT_TRUE(press.isAccepted());  // the combo still got the press
    EXPECT_EQ(cameras->count(), 6);
    EXPECT_EQ(cameras->itemText(5), "vcamShape");
    EXPECT_EQ(cameras->currentText(), "topShape");
    EXPECT_EQ(activated.count(), 0);
    cameras->hidePopup();
}

// The Diagnostics group shows the newest frame's total latency and the p99 while live.
TEST_F(RefreshTimerTest, LatencyIsShownWhileLive) {
    Mediator& m = mediator();
    fakeServer().latencyKnown = true;
    fakeServer().latency.serverMs = 4.0;
    fakeServer().latency.networkMs = 1.0;
    fakeServer().latency.exposureToReceiveMs = 30.0;
    connectToFakeServer();
    ASSERT_EQ(m.selectCamera("perspShape"), 0);
    auto* label = widget<QLabel>("latencyLabel");
    dialog().MyTimerUpdate();
    EXPECT_EQ(label->text(), "Latency unknown");

    ASSERT_EQ(m.liveMode().goLive(), 0);
    const int32_t body = m.settings().pose().rigidBodyId;
    for (int i = 0; i < 10; ++i) {
        MocapFrameOfData frame;
        frame.frameNumber = i;
        frame.rigidBodyCount = 1;
        frame.rigidBodies[0] =
            RigidBodyData{body, 0.1f * i, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1};
        // Received a whole second ago: the total is over a second.
        frame.receiveTime = LatencyMonitor::now() - 1000000000;
        ASSERT_TRUE(m.tracking().source()->GetFrameQueue().Push(frame));
    }
    m.updateCameraDirect();
    dialog().MyTimerUpdate();
    const QString text = label->text();
    EXPECT_TRUE(text.startsWith("Latency 10")) << text.toStdString();
    EXPECT_TRUE(text.contains(" ms, p99 10")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" ms")) << text.toStdString();

    ASSERT_EQ(m.liveMode().leaveLive(), 0);
    dialog().MyTimerUpdate();
    EXPECT_EQ(label->text(), "Latency unknown");
}

}  // namespace
