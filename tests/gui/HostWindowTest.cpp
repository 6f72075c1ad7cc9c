#include <maya/MAnimControl.h>
#include <maya/MGlobal.h>
#include <maya/MTime.h>

#include <standin/HostRuntime.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/HostWindow.h"
#include "gui/SceneView.h"

namespace {

using standin::gui::HostWindow;

// The dock script plug-ins send, for a widget of the given object name.
std::string dockScript(const std::string& name) {
    // Builds a single-pane layout under the main window and docks it on the right, floating off.
    // It then reparents the named widget into that layout. The label "Panel Label" is what
    // dockTitled searches for afterwards.
    return "$layOut1 = `paneLayout -configuration \"single\" -parent $gMainWindow`;"
           "dockControl -allowedArea \"all\" -area \"right\" -width 380 -floating off -content "
           "$layOut1 -label \"Panel Label\";"
           "control -e -parent $layOut1 " +
           name + ";";
}

// Spins the Qt loop (and so the host loop the window pumps) until done() or the time is up.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    // The timer starts before the first check, so timeoutMs bounds the whole wait. A condition
    // that is already true returns at once without processing any events.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // Each pass handles events for at most 10 ms, then rechecks done().
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Keeps only the Error-kind lines, in order, from whatever the shared output log holds at the time
// of the call.
std::vector<std::string> errorLines() {
    std::vector<std::string> lines;
    for (const standin::OutputLine& line : standin::outputLines()) {
        if (line.kind == standin::OutputKind::Error) {
            lines.push_back(line.text);
        }
    }
    return lines;
}

class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Echo is turned off before the reset, and the window is built only after the reset.
        // TearDown destroys the window before resetting again.
        standin::setOutputEcho(false);
        standin::resetHost();
        window_ = std::make_unique<HostWindow>();
        window_->show();
    }
    void TearDown() override {
        window_.reset();
        standin::resetHost();
    }

    // Returns the first dock among the window's children whose title matches exactly, or nullptr
    // when there is none.
    QDockWidget* dockTitled(const QString& title) const {
        for (QDockWidget* dock : window_->findChildren<QDockWidget*>()) {
            if (dock->windowTitle() == title) {
                return dock;
            }
        }
        return nullptr;
    }

    std::unique_ptr<HostWindow> window_;
};

TEST_F(HostWindowTest, DockScriptMovesTheNamedWidgetIntoARightDock) {
    auto* panel = new QWidget();
    panel->setObjectName("SomePanel");
    // The panel deletes itself when closed, which is what the QPointer check at the end waits for.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->show();
    ASSERT_TRUE(MGlobal::executeCommand(dockScript("SomePanel").c_str()));
    EXPECT_TRUE(errorLines().empty());

    QDockWidget* dock = dockTitled("Panel Label");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(window_->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->isFloating());
    // The panel must have been reparented into the dock rather than left as a top-level window.
    EXPECT_TRUE(dock->isAncestorOf(panel));
    EXPECT_FALSE(panel->isWindow());
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(standin::dockedControls().size(), 1u);
    EXPECT_EQ(standin::dockedControls()[0].control, "SomePanel");

    // Closing the dock closes the panel (it deletes itself); the empty dock goes too.
    QPointer<QWidget> watched(panel);
    // QPointer becomes null when its object is deleted, so spinUntil can observe deletions that
    // the event loop carries out later.
    QPointer<QDockWidget> watchedDock(dock);
    dock->close();
    EXPECT_TRUE(spinUntil([&] { return watched.isNull() && watchedDock.isNull(); }));
}

TEST_F(HostWindowTest, DockingAgainMovesTheWidgetAndDropsTheEmptyDock) {
    auto* panel = new QWidget();
    panel->setObjectName("SomePanel");
    ASSERT_TRUE(MGlobal::executeCommand(dockScript("SomePanel").c_str()));
    QPointer<QDockWidget> first(dockTitled("Panel Label"));
    ASSERT_FALSE(first.isNull());
    // Docking the same name again moves the panel into a new dock and leaves the first one empty.
    // The empty dock must disappear.
    ASSERT_TRUE(MGlobal::executeCommand(dockScript("SomePanel").c_str()));
    EXPECT_TRUE(spinUntil([&] { return first.isNull(); }));
    QDockWidget* second = dockTitled("Panel Label");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isAncestorOf(panel));
    // A widget deleted by its owner (a plug-in unloading) takes its dock with it.
    QPointer<QDockWidget> watched(second);
    // This panel has no delete-on-close, so it is deleted directly, as an owner would do.
    delete panel;
    EXPECT_TRUE(spinUntil([&] { return watched.isNull(); }));
}

TEST_F(HostWindowTest, DockingAWidgetNoOneHasFailsAndRecordsNothing) {
    // The command must fail, log exactly one error naming the missing object, and record no docked
    // control.
    EXPECT_FALSE(MGlobal::executeCommand(dockScript("NoSuchPanel").c_str()));
    const std::vector<std::string> errors = errorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "control: Object 'NoSuchPanel' not found.");
    EXPECT_TRUE(standin::dockedControls().empty());
}

TEST_F(HostWindowTest, PluginMenuItemsAppearUnderTheMainWindowMenuAndRunTheirCommand) {
    ASSERT_TRUE(standin::loadPlugin(ORRA_HOST_TEST_PLUGIN));
    auto* menu = window_->menuBar()->findChild<QMenu*>("mainWindowMenu");
    ASSERT_NE(menu, nullptr);
    // The menu item is added asynchronously, so the test waits for exactly one action.
    ASSERT_TRUE(spinUntil([&] { return menu->actions().size() == 1; }));
    QAction* echo = menu->actions()[0];
    EXPECT_EQ(echo->text(), "Echo");
    echo->trigger();
    bool echoed = false;
    for (const standin::OutputLine& line : standin::outputLines()) {
        echoed = echoed || line.text == "echo";
    }
    EXPECT_TRUE(echoed);
    // The command's timer callback runs from the window's pump.
    EXPECT_TRUE(spinUntil([] {
        for (const standin::OutputLine& line : standin::outputLines()) {
            if (line.text == "tick") {
                return true;
            }
        }
        return false;
    }));
    // The plug-in is unloaded by its library name, not by the path it was loaded from.
    ASSERT_TRUE(standin::unloadPlugin("liborra_host_test_plugin"));
    EXPECT_TRUE(spinUntil([&] { return menu->actions().isEmpty(); }));
}

TEST_F(HostWindowTest, OutputPaneShowsInfoWarningAndErrorLines) {
    MGlobal::displayInfo("plain line");
    MGlobal::displayWarning("careful");
    MGlobal::displayError("broken");
    auto* pane = window_->findChild<QPlainTextEdit*>("outputPane");
    ASSERT_NE(pane, nullptr);
    // The pane prefixes warnings and errors but not info lines. Three blocks means all three lines
    // have arrived.
    ASSERT_TRUE(spinUntil([&] { return pane->blockCount() >= 3; }));
    EXPECT_EQ(pane->toPlainText(), "plain line\n// Warning: careful\n// Error: broken");
    // Clears the shared output so these lines do not reach later error checks.
    standin::clearOutput();
}

TEST_F(HostWindowTest, TimeSliderPlaysAndStopsTheHost) {
    auto* play = window_->findChild<QToolButton*>("playButton");
    auto* stop = window_->findChild<QToolButton*>("stopButton");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(stop, nullptr);
    play->click();
    EXPECT_TRUE(MAnimControl::isPlaying());
    // Playback moves on in real time from the window's pump.
    EXPECT_TRUE(spinUntil([] { return MAnimControl::currentTime().as(MTime::kFilm) >= 3.0; }));
    // The stop button may become enabled only after playback has started, so the test waits for
    // it.
    ASSERT_TRUE(spinUntil([&] { return stop->isEnabled(); }));
    stop->click();
    EXPECT_FALSE(MAnimControl::isPlaying());
}

// A camera's world pose composes its parents' translations and XYZ rotations.
TEST_F(HostWindowTest, SceneViewPlacesCamerasInWorldSpace) {
    // acos(0) is pi/2, a quarter turn in radians.
    const double quarter = std::acos(0.0);
    const MObject rig = standin::createGroup("rig");
    ASSERT_TRUE(standin::setAttribute(rig, "translateX", 10.0));
    ASSERT_TRUE(standin::setAttribute(rig, "rotateY", quarter));
    const MObject shape = standin::createCamera("cam", "camShape", rig);
    const MObject cam = standin::findNode("cam");
    ASSERT_TRUE(standin::setAttribute(cam, "translateX", 100.0));
    ASSERT_TRUE(standin::setAttribute(shape, "focalLength", 50.0));

    const std::vector<standin::gui::CameraPose> cameras = standin::gui::sceneCameras();
    ASSERT_EQ(cameras.size(), 5u);  // the four default cameras, then the new one
    const standin::gui::CameraPose& pose = cameras.back();
    EXPECT_EQ(pose.transform, "cam");
    EXPECT_EQ(pose.shape, "camShape");
    // (100, 0, 0) turned a quarter about Y is (0, 0, -100), then moved by the group's (10, 0, 0).
    EXPECT_NEAR(pose.position[0], 10.0, 1e-9);
    EXPECT_NEAR(pose.position[1], 0.0, 1e-9);
    EXPECT_NEAR(pose.position[2], -100.0, 1e-9);
    // Its view direction (-Z) turns with the group towards -X.
    EXPECT_NEAR(-pose.axes[2][0], -1.0, 1e-9);
    EXPECT_NEAR(-pose.axes[2][2], 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(pose.focalLength, 50.0);
}

}  // namespace
