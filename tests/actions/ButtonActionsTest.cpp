// Button actions: playback scripts, toggles, offsets, camera switches and action switches.

#include <maya/MAnimControl.h>
#include <maya/MTime.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ActionsFixture.h"
#include "controllers/ControllerProfile.h"

namespace orra::actions_test {
namespace {

using Scripts = std::vector<std::string>;

// Every action script runs with display on and undo off.
void expectScriptFlags() {
    // Each failure message carries the script text, so a bad flag names the script it came from.
    // With no scripts recorded, the loop checks nothing and passes.
    for (const standin::ScriptRecord& record : standin::scripts()) {
        EXPECT_TRUE(record.displayEnabled) << record.text;
        EXPECT_FALSE(record.undoEnabled) << record.text;
    }
}

// Play flips the play toggle, but Pause and Stop send "play -state off;" without clearing it.
// Traced over the three presses: Play sets the toggle on, Pause or Stop leaves it on, and Play
// turns it off.
TEST_F(ActionsTest, PauseAndStopLeaveThePlayToggleSoTheNextPlayMayStop) {
    // Both cases share one mediator, so state from the Pause case would carry into the Stop case
    // without the clearing and the assert below.
    for (int other : {kPause, kStop}) {
        SCOPED_TRACE(other == kPause ? "Pause" : "Stop");
        Mediator& m = mediator();
        // Clears the maps left by the previous case, so this case's "Pad_0" is the only map being
        // driven.
        m.controllers().profile()->ClearProfile();
        // Each case ends with the toggle off, as the next one starts.
        ASSERT_FALSE(m.controllers().playToggle());
        // Clears the script log so scriptTexts() holds only this case's three scripts.
        standin::clearScripts();
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& play = addInput(map, "Button 0", kButtonInput, kPlay, "");
        OrraInputMap& halt = addInput(map, "Button 1", kButtonInput, other, "");

        press(play);
        EXPECT_TRUE(m.controllers().playToggle());
        press(halt);
        EXPECT_TRUE(m.controllers().playToggle());
        // The toggle is still on from the first press, so this Play stops playback instead of
        // starting it. That yields the second "play -state off;".
        press(play);
        EXPECT_FALSE(m.controllers().playToggle());
        EXPECT_EQ(scriptTexts(),
                  (Scripts{"play -forward true;", "play -state off;", "play -state off;"}));
        expectScriptFlags();
        // Stops the playback started by the first press so it does not leak into the next case or
        // test.
        MAnimControl::stop();
    }
}

// With mocap channels the take is the host's device recording: presses alternate between
// starting and stopping it, as they do for a take of the plug-in's own.
TEST_F(ActionsTest, RecordWithMocapChannelsStartsAndStopsTheDeviceRecordingInTurn) {
    Mediator& m = mediator();
    // Halts the test if mocap channels cannot be turned on, because every expected script assumes
    // the device path.
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    standin::clearScripts();
    OrraControllerMap& map = addMap("Pad_0");
    OrraInputMap& record = addInput(map, "Button 0", kButtonInput, kRecord, "");

    press(record);
    EXPECT_TRUE(m.recordingDevice());
    press(record);
    EXPECT_FALSE(m.recordingDevice());
    press(record);
    EXPECT_TRUE(m.recordingDevice());
    // Three presses give four scripts: the second press both stops the device recording and
    // applies its take.
    EXPECT_EQ(scriptTexts(),
              (Scripts{"recordDevice -device Lumis;", "recordDevice -device Lumis -state false;",
                       "applyTake -device Lumis;", "recordDevice -device Lumis;"}));
    // Key recording stays off because the presses took the device path instead.
    EXPECT_FALSE(m.recordingKeys());
    expectScriptFlags();
    MAnimControl::stop();
}

// Live through the capture server the presses come on its thread and the recording starts and
// stops later on the main thread: two presses before then are a start and a stop, not two starts.
TEST_F(ActionsTest, RecordPressesOffTheMainThreadAlternateBeforeTheHostRunsThem) {
    Mediator& m = mediator();
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    standin::clearScripts();
    OrraControllerMap& map = addMap("Pad_0");
    OrraInputMap& record = addInput(map, "Button 0", kButtonInput, kRecord, "");
    // The presses come from another thread, as they would from the capture server. join() makes
    // sure all three are queued before anything is checked.
    std::thread captureThread([&] {
        press(record);
        press(record);
        press(record);
    });
    captureThread.join();
    // No script runs on the pressing thread; the work waits for the host.
    EXPECT_TRUE(standin::scripts().empty());
    // Drains the queued work on this thread. The same four scripts in the same order as the direct
    // case show each press was judged a start or a stop when it was made.
    m.runHostWork();
    EXPECT_EQ(scriptTexts(),
              (Scripts{"recordDevice -device Lumis;", "recordDevice -device Lumis -state false;",
                       "applyTake -device Lumis;", "recordDevice -device Lumis;"}));
    // An odd number of presses leaves the device recording on.
    EXPECT_TRUE(m.recordingDevice());
    MAnimControl::stop();
}

// "1 2" has too few numbers and "x y z" none, and commas do not split "4,5,6", so all three fall
// back to zero. Leading blanks are skipped and words after the third number are ignored, giving 7
// 8 9.
TEST_F(ActionsTest, ResetOffsetTakesThreeNumbersOrZero) {
    struct Case {
        const char* param;
        double expected[3];
    };
    const Case cases[] = {
        {"1 2.5 -3", {1, 2.5, -3}}, {"", {0, 0, 0}},      {"1 2", {0, 0, 0}},
        {"x y z", {0, 0, 0}},       {"4,5,6", {0, 0, 0}}, {"  7 8 9 extra", {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.param + "\"");
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        // Starting from 5 on every axis makes a reset to zero visible.
        m.settings().setOffset(5.0, 5.0, 5.0);
        (void)m.controllers().take(PanelNotice::TransformChanged);
        OrraControllerMap& map = addMap("Pad_0");
        press(addInput(map, "Button 0", kButtonInput, kResetOffset, c.param));
        const auto offset = m.settings().offset();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(offset[k], c.expected[k], 1e-6) << k;
        }
        // The earlier take drained any pending notice, so true here means this press raised it.
        // That holds even when the param falls back to zero.
        EXPECT_TRUE(m.controllers().take(PanelNotice::TransformChanged));
    }
}

TEST_F(ActionsTest, ChangeCameraSelectsAKnownCameraAndLooksThroughItsFullPath) {
    standin::createCamera("camB", "camBShape");
    // A camera of the same short name in a group: "camBShape" alone names no one camera, so the
    // host would refuse to look through it.
    standin::createCamera("camB", "camBShape", standin::createGroup("rig"));
    struct Case {
        const char* name;
        const char* param;
        const char* selected;
        Scripts scripts;
    };
    // In the second case the first word is "camBShape;" with its semicolon, which matches no
    // camera, so nothing runs. In the third case only "camBShape" is taken and the rest is
    // dropped.
    const Case cases[] = {
        {"a known camera", "camBShape", "camBShape", {"lookThru |camB|camBShape"}},
        {"words after the name are not run", "  camBShape; file -f -new;", "vcamShape", {}},
        {"only the first word is taken",
         "camBShape file -f -new;",
         "camBShape",
         {"lookThru |camB|camBShape"}},
        {"an unknown camera", "noSuchShape", "vcamShape", {}},
        {"no name", "", "vcamShape", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        // Every case starts looking through vcamShape, so failed cases can be seen to leave the
        // selection unchanged.
        ASSERT_EQ(m.selectCamera("vcamShape"), 0);
        (void)m.controllers().take(PanelNotice::CameraChanged);
        standin::clearScripts();
        OrraControllerMap& map = addMap("Pad_0");
        press(addInput(map, "Button 0", kButtonInput, kChangeCamera, c.param));
        EXPECT_EQ(m.cameraName(), c.selected);
        EXPECT_EQ(scriptTexts(), c.scripts);
        // The CameraChanged notice is raised exactly when a lookThru script was run.
        EXPECT_EQ(m.controllers().take(PanelNotice::CameraChanged), !c.scripts.empty());
        if (!c.scripts.empty()) {
            // The host accepted the full path that the script used.
            EXPECT_TRUE(standin::scripts()[0].succeeded);
            EXPECT_EQ(standin::lookThroughCamera(), "|camB|camBShape");
        }
        expectScriptFlags();
    }
}

// "Toggle Live" goes live and leaves live as the panel's Live button does, so it needs a
// connection; "Suspend Tracking" flips the suspension.
TEST_F(ActionsTest, ToggleActionsFlipTheirStateOnEachPress) {
    // Toggle Live only goes live with a connection, so one is made before the cases run.
    connectToFakeServer();
    struct Case {
        const char* name;
        int actionId;
        // A plain function pointer is enough because neither lambda captures anything.
        bool (*state)(const Mediator&);
    };
    const Case cases[] = {
        {"Toggle Live", kToggleLive,
         [](const Mediator& m) {
             // Each time the state is read, isLive() is also checked against the state enum, so
             // the two can never disagree unnoticed.
             EXPECT_EQ(m.liveMode().isLive(), m.liveMode().state() == LiveMode::State::Live);
             return m.liveMode().isLive();
         }},
        {"Suspend Tracking", kSuspendTracking,
         [](const Mediator& m) { return m.liveMode().trackingSuspended(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& button = addInput(map, "Button 0", kButtonInput, c.actionId, "");
        // Each toggle case must start off, or the two presses below would prove the opposite flip.
        ASSERT_FALSE(c.state(m));
        press(button);
        EXPECT_TRUE(c.state(m));
        press(button);
        EXPECT_FALSE(c.state(m));
    }
    // Neither toggle action runs a script.
    EXPECT_TRUE(standin::scripts().empty());
}

TEST_F(ActionsTest, MelCommandRunsItsParamAsAScript) {
    OrraControllerMap& map = addMap("Pad_0");
    press(addInput(map, "Button 0", kButtonInput, kMelCommand,
                   "string $take = \"A\"; play -forward true;"));
    EXPECT_EQ(scriptTexts(), (Scripts{"string $take = \"A\"; play -forward true;"}));
    std::string take;
    // The variable set by the param can be read afterwards, showing the whole text ran as one
    // script in the host.
    EXPECT_TRUE(standin::scriptVariable("$take", &take));
    EXPECT_EQ(take, "A");
    // The play command inside the same param took effect too.
    EXPECT_TRUE(MAnimControl::isPlaying());
    expectScriptFlags();
    MAnimControl::stop();
}

// Each press adds its number to every axis of the scale. An empty param adds nothing and leaves
// 1.0.
TEST_F(ActionsTest, ScaleTranslationAddsItsNumberToEveryAxis) {
    struct Case {
        const char* param;
        float expected;
    };
    const Case cases[] = {{"0.5", 1.5f}, {"-0.25", 0.75f}, {"", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.param + "\"");
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        // The mediator persists across cases, so the scale is reset to 1 before each one.
        m.settings().editPose(
            [&](PoseSettings& s) { s.scale[0] = s.scale[1] = s.scale[2] = 1.0f; });
        m.settings().setOffset(0.0, 0.0, 0.0);
        const double position[3] = {10.0, 0.0, 0.0};
        const double rotation[3] = {0.0, 0.0, 0.0};
        // A tracked body at x = 10 makes the offset compensation nonzero and measurable.
        moveTrackedBodyTo(position, rotation);
        (void)m.controllers().take(PanelNotice::TransformChanged);
        OrraControllerMap& map = addMap("Pad_0");
        press(addInput(map, "Button 0", kButtonInput, kScaleTranslation, c.param));
        // For "0.5" the scale becomes 1.5 and the expected offset is (1 - 1.5) * 10 = -5.
        for (float s : m.settings().scale()) {
            EXPECT_FLOAT_EQ(s, c.expected);
        }
        // Through setScale, so the camera stays where it was.
        EXPECT_NEAR(m.settings().offset()[0], (1.0 - c.expected) * 10.0, 1e-5);
        EXPECT_TRUE(m.controllers().take(PanelNotice::TransformChanged));
    }
}

// Rewind goes from 30 to 10, the start of the playback range, not to time zero.
TEST_F(ActionsTest, RewindGoesToThePlaybackRangesStart) {
    ASSERT_TRUE(standin::setPlaybackRange(10.0, 50.0));
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(30.0)));
    OrraControllerMap& map = addMap("Pad_0");
    press(addInput(map, "Button 0", kButtonInput, kRewind, ""));
    EXPECT_EQ(MAnimControl::currentTime().value(), 10.0);
}

// The example of the action's documentation: RightStickX between "Pan Right/Left" and
// "Dolly In/Out", each with gain 1.0 and curve 0.
TEST_F(ActionsTest, ToggleAxisActionSwitchesAnInputBetweenTwoActions) {
    Mediator& m = mediator();
    OrraControllerMap& map = addMap("Pad_0");
    OrraInputMap& stick = addInput(map, "RightStickX", kAxisInput, kPanRightLeft, "1.0 0");
    OrraInputMap& toggle =
        addInput(map, "Button 0", kButtonInput, kToggleAxisAction, "RightStickX,1,1.0 0,3,1.0 0");

    // The stick is on the first action, so this press moves it to the second action and that
    // action's params.
    press(toggle);
    EXPECT_EQ(stick.ActionID, kDollyInOut);
    EXPECT_EQ(stick.Param, "1.0 0");
    EXPECT_TRUE(m.controllers().take(PanelNotice::ActionsChanged));
    EXPECT_TRUE(m.controllers().take(PanelNotice::ParamsChanged));
    // A full move now dollies: 400 cm on z, while x is untouched.
    move(stick, 1000, 1000);
    EXPECT_NEAR(m.settings().offset()[2], 400 * kCentimetre, 1e-5);
    EXPECT_EQ(m.settings().offset()[0], 0.0);
    // Sets both readings to 500, so the next move starts from there rather than from the last full
    // deflection.
    stick.CurrentValue = stick.PreviousValue = 500;

    press(toggle);
    EXPECT_EQ(stick.ActionID, kPanRightLeft);
    move(stick, 1000, 1000);
    EXPECT_NEAR(m.settings().offset()[0], 400 * kCentimetre, 1e-5);
    // The z offset from the dolly stays, and the pan adds to x, so offsets accumulate across the
    // switch.
    EXPECT_NEAR(m.settings().offset()[2], 400 * kCentimetre, 1e-5);
}

TEST_F(ActionsTest, ToggleAxisActionNeedsFiveFieldsAndAKnownInput) {
    struct Case {
        const char* name;
        const char* param;
        int actionId;  // of RightStickX afterwards (it starts at 0 with "1.0")
        const char* stickParam;
    };
    // A stick on neither id is switched to the first action, and blanks around fields are trimmed.
    // Any case with fewer than five fields, a non-numeric id or an unknown input leaves the stick
    // as it was.
    const Case cases[] = {
        {"neither id: the first", "RightStickX,1,2.0 1,3,0.5 0", kPanRightLeft, "2.0 1"},
        {"blanks around fields", " RightStickX , 1 , 2.0 1 , 3 , 0.5 0 ", kPanRightLeft, "2.0 1"},
        {"four fields", "RightStickX,1,2.0 1,3", 0, "1.0"},
        {"an id that is no number", "RightStickX,one,2.0 1,3,0.5 0", 0, "1.0"},
        {"an unknown input", "LeftStickX,1,2.0 1,3,0.5 0", 0, "1.0"},
        {"empty", "", 0, "1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        (void)m.controllers().take(PanelNotice::ActionsChanged);
        (void)m.controllers().take(PanelNotice::ParamsChanged);
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& stick = addInput(map, "RightStickX", kAxisInput, 0, "1.0");
        press(addInput(map, "Button 0", kButtonInput, kToggleAxisAction, c.param));
        EXPECT_EQ(stick.ActionID, c.actionId);
        EXPECT_EQ(stick.Param, c.stickParam);
        // Both notices are raised only when the stick was actually switched.
        EXPECT_EQ(m.controllers().take(PanelNotice::ActionsChanged), c.actionId != 0);
        EXPECT_EQ(m.controllers().take(PanelNotice::ParamsChanged), c.actionId != 0);
    }
}

TEST_F(ActionsTest, UnknownButtonActionsDoNothing) {
    Mediator& m = mediator();
    OrraControllerMap& map = addMap("Pad_0");
    // None of these ids act, even with "1 2 3", a param that an offset reset would accept.
    for (int id : {int{kNoButtonAction}, 14, -1, 1 << 30}) {
        press(addInput(map, "Button", kButtonInput, id, "1 2 3"));
    }
    EXPECT_TRUE(standin::scripts().empty());
    EXPECT_FALSE(m.controllers().playToggle());
    EXPECT_FALSE(m.controllers().take(PanelNotice::TransformChanged));
    // The x offset stays at 0, so the param was never read as an offset.
    EXPECT_EQ(m.settings().offset()[0], 0.0);
}

}  // namespace
}  // namespace orra::actions_test
