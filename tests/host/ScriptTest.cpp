/*
 * Drives the host's script runner through MGlobal::executeCommand and standin::runScript. The
 * runner records each script together with its display and undo flags and whether it succeeded. It
 * echoes the script text when display is on and reports each failure as a problem line. The tests
 * cover the pane layout and dock commands, the playback, camera and device commands a plug-in
 * sends, malformed input, and stopping at the first failing statement. A last test checks that
 * device commands are passed on to an installed DeviceClient.
 */
#include "HostFixture.h"

#include <maya/MAnimControl.h>
#include <maya/MGlobal.h>

namespace {

class ScriptTest : public HostTest {};

TEST_F(ScriptTest, RecordsEveryScriptInOrderWithItsFlags) {
    // The second and third arguments are display and undo: this script is shown and not undoable.
    EXPECT_TRUE(MGlobal::executeCommand("flushUndo;", true, false));
    // Default flags; an unknown first word makes the script fail.
    EXPECT_FALSE(MGlobal::executeCommand("noSuchCommand 1 2;"));
    // Undo on and display off, so this script is not echoed.
    EXPECT_TRUE(MGlobal::executeCommand("string $deviceName=\"Lumis\";", false, true));
    // With display on, the host echoes the script text.
    EXPECT_EQ(infoLines(), std::vector<std::string>({"flushUndo;"}));
    EXPECT_EQ(takeProblems(),
              std::vector<std::string>({"Cannot find procedure \"noSuchCommand\"."}));

    // Failed scripts are recorded too, in call order.
    const std::vector<standin::ScriptRecord> scripts = standin::scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].text, "flushUndo;");
    EXPECT_TRUE(scripts[0].displayEnabled);
    EXPECT_TRUE(scripts[0].succeeded);
    EXPECT_EQ(scripts[1].text, "noSuchCommand 1 2;");
    EXPECT_FALSE(scripts[1].succeeded);
    EXPECT_TRUE(scripts[2].undoEnabled);
}

TEST_F(ScriptTest, DockScriptCreatesLayoutDockAndRecordsTheControl) {
    const std::string dock =
        "$layOut1 = `paneLayout -configuration \"single\" -parent $gMainWindow`;"
        "dockControl -allowedArea \"all\" -area \"right\" -width 380 -floating off -content "
        "$layOut1 -label \"Lumis Orra\";"
        "control -e -parent $layOut1 OrraDialog;";
    // Display and undo are both off; the three statements run as a single recorded script.
    ASSERT_TRUE(MGlobal::executeCommand(dock.c_str(), false, false));
    std::string layout;
    // The back-quoted paneLayout call returns the new layout's name, which is stored as a script
    // variable.
    ASSERT_TRUE(standin::scriptVariable("$layOut1", &layout));
    EXPECT_EQ(layout, "paneLayout1");
    const std::vector<standin::DockRecord> docked = standin::dockedControls();
    ASSERT_EQ(docked.size(), 1u);
    EXPECT_EQ(docked[0].control, "OrraDialog");
    // control -e -parent ties the control to the layout held in $layOut1.
    EXPECT_EQ(docked[0].layout, "paneLayout1");

    // Running it again builds a second layout and moves the control there.
    ASSERT_TRUE(MGlobal::executeCommand(dock.c_str(), false, false));
    // Layout names count up with each paneLayout call, so the second run gives paneLayout2.
    EXPECT_EQ(standin::dockedControls().back().layout, "paneLayout2");
}

TEST_F(ScriptTest, PluginScriptsSucceedWithTheirEffects) {
    // lookThru below needs a camera shape named shotShape.
    standin::createCamera("shot", "shotShape", standin::createGroup("rig"));
    struct Case {
        const char* script;
        bool playingAfter;
    };
    // Run in order: later entries rely on the variables and the device that earlier entries set
    // up.
    const Case cases[] = {
        {"play -forward true;", true},
        {"play -state off;", false},
        {"string $deviceName=\"Lumis\";", false},
        {"string $serverName=\"Halcyra\";", false},
        {"defineDataServer -s $serverName -d $deviceName;", false},
        {"attachDeviceAttr -d \"Lumis\" -ax \"PosX\" \"shot.translateX\";", false},
        {"attachDeviceAttr -d \"Lumis\" -ax \"RotZ\" \"shot.rotateZ\";", false},
        {"recordDevice -device Lumis;", false},
        {"recordDevice -device Lumis -state false;", false},
        {"applyTake -device Lumis;", false},
        {"detachDeviceAttr -d \"Lumis\";", false},
        {"defineDataServer -undefine -d $deviceName;", false},
        {"flushUndo;", false},
        {"lookThru shotShape", false},
        {"lookThru persp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Display on and undo off for each case; every case must succeed and leave playback in the
        // listed state.
        EXPECT_TRUE(MGlobal::executeCommand(c.script, true, false));
        EXPECT_EQ(MAnimControl::isPlaying(), c.playingAfter);
    }
    // The last lookThru decides the camera.
    EXPECT_EQ(standin::lookThroughCamera(), "persp");
    // One recorded script per case.
    EXPECT_EQ(standin::scripts().size(), std::size(cases));
}

TEST_F(ScriptTest, BadScriptsFailWithAnErrorLineAndNeverCrash) {
    struct Case {
        const char* script;
        const char* error;  // a piece of the error line
    };
    const Case cases[] = {
        {"noSuchCommand;", "Cannot find procedure \"noSuchCommand\"."},
        {"lookThru nobody;", "nobody"},
        {"lookThru rig;", "rig"},  // a group is not a camera
        {"play -forward false;", "backwards"},
        {"play -state maybe;", "maybe"},
        {"attachDeviceAttr -d Lumis -ax PosX \"nobody.translateX\";", "nobody.translateX"},
        {"attachDeviceAttr -d Lumis -ax PosX \"persp.noAttribute\";", "persp.noAttribute"},
        {"attachDeviceAttr -d Lumis \"persp.translateX\";", "-axis"},
        {"defineDataServer -d Lumis;", "-server"},
        {"recordDevice;", "-device"},
        {"control -e -parent noLayout OrraDialog;", "noLayout"},
        {"dockControl -content noLayout;", "noLayout"},
        {"flushUndo -bogus;", "-bogus"},
        {"string $v = $undefined;", "$undefined"},
        {"print \"unterminated;", "unterminated"},
        {"$v = `paneLayout", "back quote"},
        {"if (1) { flushUndo; }", "Syntax error"},
        {"= 3;", "Syntax error"},
        {"$ = 3;", "Syntax error"},
    };
    // rig must exist so that lookThru rig fails because it is not a camera, and not because the
    // name is unknown.
    standin::createGroup("rig");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each bad script fails and reports exactly one problem line, which contains the listed
        // piece.
        EXPECT_FALSE(MGlobal::executeCommand(c.script, true, false));
        const std::vector<std::string> problems = takeProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.error), std::string::npos) << problems[0];
    }
    // Neither of the bad play scripts started playback.
    EXPECT_FALSE(MAnimControl::isPlaying());
}

TEST_F(ScriptTest, AScriptStopsAtItsFirstFailingStatement) {
    // Statements run in order until one fails: play started, oops failed, and the stop never ran.
    EXPECT_FALSE(MGlobal::executeCommand("play -forward true; oops; play -state off;"));
    EXPECT_EQ(takeProblems(), std::vector<std::string>({"Cannot find procedure \"oops\"."}));
    EXPECT_TRUE(MAnimControl::isPlaying());
    // A single statement needs no closing semicolon.
    EXPECT_TRUE(standin::runScript("play -state off"));
    EXPECT_FALSE(MAnimControl::isPlaying());
}

// Logs each DeviceClient call as one line. record is the only method that returns kFailure, so
// recordDevice scripts fail even though they still reach the client.
class RecordingClient : public standin::DeviceClient {
  public:
    MStatus defineServer(const std::string& server, const std::string& device) override {
        calls.push_back("define " + server + " " + device);
        return MStatus::kSuccess;
    }
    MStatus undefineServer(const std::string& device) override {
        calls.push_back("undefine " + device);
        return MStatus::kSuccess;
    }
    MStatus attachChannel(const std::string& device, const std::string& channel,
                          const MObject& node, const std::string& attribute) override {
        // nodeName turns the resolved node back into a name, so the line shows which node the
        // attribute path found.
        calls.push_back("attach " + device + " " + channel + " " + standin::nodeName(node) + "." +
                        attribute);
        return MStatus::kSuccess;
    }
    MStatus detachDevice(const std::string& device) override {
        calls.push_back("detach " + device);
        return MStatus::kSuccess;
    }
    MStatus record(const std::string& device, bool on) override {
        calls.push_back("record " + device + (on ? " on" : " off"));
        return MStatus::kFailure;
    }
    MStatus applyTake(const std::string& device) override {
        calls.push_back("apply " + device);
        return MStatus::kSuccess;
    }
    std::vector<std::string> calls;
};

TEST_F(ScriptTest, DeviceCommandsReachTheInstalledDeviceClient) {
    RecordingClient client;
    // client is a local; it is uninstalled before the test returns, and since the checks in
    // between do not abort, that step always runs.
    standin::setDeviceClient(&client);
    EXPECT_TRUE(
        standin::runScript("defineDataServer -s Halcyra -d Lumis;"
                           "attachDeviceAttr -d Lumis -ax PosY persp.translateY;"
                           "detachDeviceAttr -d Lumis; applyTake -device Lumis;"
                           "defineDataServer -undefine -d Lumis;"));
    // Fails because record returns kFailure, yet the call is still logged.
    EXPECT_FALSE(standin::runScript("recordDevice -device Lumis -state false"));
    standin::setDeviceClient(nullptr);
    // Calls arrive in statement order, with the failing record call last.
    EXPECT_EQ(client.calls,
              std::vector<std::string>({"define Halcyra Lumis",
                                        "attach Lumis PosY persp.translateY", "detach Lumis",
                                        "apply Lumis", "undefine Lumis", "record Lumis off"}));
}

}  // namespace
