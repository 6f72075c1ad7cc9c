// Axis actions, the offset modes, scale and the helpers the actions share.

#include <cmath>
#include <memory>
#include <string>

#include "ActionsFixture.h"
#include "controllers/ControllerProfile.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "pose/PoseRunner.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/QueuedFrame.h"

namespace orra::actions_test {
namespace {

// Rest is at 500, so the stick travels 500 units to either end of its 0..1000 range.
constexpr double kHalfSpan = 500.0;  // axis range 1000
// sin(0.8 * pi / 2): curve 3 at full deflection.
const double kSineAtFull = std::sin(0.8 * 1.5707963267948966);

// Checks each offset component on its own, so a failure names the axis that is off.
void expectOffset(Mediator& m, double x, double y, double z, double tolerance = kFloatTolerance) {
    const auto offset = m.settings().offset();
    EXPECT_NEAR(offset[0], x, tolerance);
    EXPECT_NEAR(offset[1], y, tolerance);
    EXPECT_NEAR(offset[2], z, tolerance);
}

// The cases imply a 100-unit dead zone around rest. Full deflection is 500 - 100 = 400 units,
// normalized to 0.8 and shaped by the curve, then scaled back by 500. Linear gives 400 cm, and
// value 601 gives 1 cm. Cubic gives 0.8^3 * 500 = 256 cm. The fourth power of -0.8 is positive, so
// full left moves right. An empty, unreadable, NaN or infinite gain moves nothing.
TEST_F(ActionsTest, AxisValueIsShapedByDeadZoneGainAndCurve) {
    struct Case {
        const char* name;
        int value;
        const char* param;
        double expectedX;  // cm
    };
    const Case cases[] = {
        {"inside the dead zone", 550, "1.0 0", 0.0},
        {"on the dead zone's edge", 600, "1.0 0", 0.0},
        {"just past the dead zone", 601, "1.0 0", 1 * kCentimetre},
        {"linear, full right", 1000, "1.0 0", 400 * kCentimetre},
        {"linear, full left", 0, "1.0 0", -400 * kCentimetre},
        {"cubic, full right", 1000, "1.0 1", std::pow(0.8, 3) * kHalfSpan * kCentimetre},
        {"cubic, full left", 0, "1.0 1", -std::pow(0.8, 3) * kHalfSpan * kCentimetre},
        {"fourth power, full right", 1000, "1.0 2", std::pow(0.8, 4) * kHalfSpan * kCentimetre},
        {"fourth power loses the sign", 0, "1.0 2", std::pow(0.8, 4) * kHalfSpan * kCentimetre},
        {"sine, full right", 1000, "1.0 3", kSineAtFull * kHalfSpan * kCentimetre},
        {"sine, full left", 0, "1.0 3", -kSineAtFull * kHalfSpan * kCentimetre},
        {"unknown curve is linear", 1000, "1.0 7", 400 * kCentimetre},
        {"gain without curve", 1000, "2.5", 1000 * kCentimetre},
        {"negative gain inverts", 1000, "-1.0 0", -400 * kCentimetre},
        {"no gain", 1000, "", 0.0},
        {"unreadable gain", 1000, "fast", 0.0},
        {"gain that is not a number", 1000, "nan 0", 0.0},
        {"infinite gain", 1000, "-inf 0", 0.0},
    };
    // Each case clears the profile and the offset, so the moves do not add up across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        m.settings().setOffset(0.0, 0.0, 0.0);
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& stick = addInput(map, "X Axis", kAxisInput, kPanRightLeft, c.param);
        // current equals previous: an axis acts on where it stands, not on how far it moved.
        move(stick, c.value, c.value);
        // The tolerance is looser because the centimetre factor goes through single precision.
        expectOffset(m, c.expectedX, 0.0, 0.0, 1e-4);
    }
}

// An unknown id (8, -1, 1 << 30) must leave both the offset and the focal length untouched.
TEST_F(ActionsTest, TranslationActionsMoveTheirOwnAxisAndUnknownIdsDoNothing) {
    struct Case {
        const char* name;
        int actionId;
        double expected[3];
    };
    // A full linear deflection with gain 1: 400 units, 4 cm.
    const double v = 400 * kCentimetre;
    const Case cases[] = {
        {"Pan Right/Left", kPanRightLeft, {v, 0, 0}}, {"Pan Up/Down", kPanUpDown, {0, v, 0}},
        {"Dolly In/Out", kDollyInOut, {0, 0, v}},     {"<none>", kNoAxisAction, {0, 0, 0}},
        {"beyond the table", 8, {0, 0, 0}},           {"negative", -1, {0, 0, 0}},
        {"far beyond", 1 << 30, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        m.settings().setOffset(0.0, 0.0, 0.0);
        const double focalLength = cameraAttribute("focalLength");
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& stick = addInput(map, "X Axis", kAxisInput, c.actionId, "1.0 0");
        move(stick, 1000, 1000);
        expectOffset(m, c.expected[0], c.expected[1], c.expected[2]);
        // The translation actions must not touch the camera's focal length.
        EXPECT_EQ(cameraAttribute("focalLength"), focalLength);
    }
}

// With the camera's transform deleted, a full deflection changes no offset and raises no
// TransformChanged notice.
TEST_F(ActionsTest, AxisActionsNeedACameraThatOpens) {
    Mediator& m = mediator();
    OrraControllerMap& map = addMap("Pad_0");
    OrraInputMap& stick = addInput(map, "X Axis", kAxisInput, kPanRightLeft, "1.0 0");
    ASSERT_TRUE(standin::deleteNode(transform_));
    move(stick, 1000, 1000);
    expectOffset(m, 0, 0, 0);
    EXPECT_FALSE(m.controllers().take(PanelNotice::TransformChanged));
}

// Calls applyTranslationDelta directly, with rotations in degrees. The offset starts at (10, 20,
// 30), so each check shows an addition rather than a replacement. For example, in Local mode, (1,
// 0, 0) with the third angle at 90 lands at (10, 21, 30).
TEST_F(ActionsTest, TranslationDeltaFollowsTheOffsetMode) {
    struct Case {
        const char* name;
        int32_t mode;
        double delta[3];
        double rotation[3];  // degrees
        double expected[3];
    };
    const Case cases[] = {
        {"global ignores the rotation", kOffsetGlobal, {1, 2, 3}, {0, 0, 90}, {1, 2, 3}},
        {"local, no rotation", kOffsetLocal, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
        {"local, third angle 90: right turns to y", kOffsetLocal, {1, 0, 0}, {0, 0, 90}, {0, 1, 0}},
        {"local, first angle 90: up turns to z", kOffsetLocal, {0, 1, 0}, {90, 0, 0}, {0, 0, 1}},
        {"local, second angle 90: dolly turns to x",
         kOffsetLocal,
         {0, 0, 1},
         {0, 90, 0},
         {1, 0, 0}},
        {"local, second angle -90: right turns to z",
         kOffsetLocal,
         {1, 0, 0},
         {0, -90, 0},
         {0, 0, 1}},
        {"local, 180 about the first angle", kOffsetLocal, {1, 1, 1}, {180, 0, 0}, {1, -1, -1}},
        {"local on start turns like local", kOffsetLocalOnStart, {1, 0, 0}, {0, 0, 90}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.settings().setOffset(0, 10.0);
        m.settings().setOffset(1, 20.0);
        m.settings().setOffset(2, 30.0);
        m.settings().setOffsetTranslationMode(c.mode);
        (void)m.controllers().take(PanelNotice::TransformChanged);
        m.controllers().applyTranslationDelta(c.delta, c.rotation);
        expectOffset(m, 10.0 + c.expected[0], 20.0 + c.expected[1], 30.0 + c.expected[2]);
        EXPECT_TRUE(m.controllers().take(PanelNotice::TransformChanged));
    }
}

// The stick turns with the tracked rotation; "Local On Start" keeps the heading a move started
// with until a poll without moves, then takes the new one.
TEST_F(ActionsTest, LocalOnStartKeepsTheHeadingOfAContinuousMove) {
    struct Case {
        const char* name;
        int32_t mode;
        double afterTurn[3];      // after a move at 90 degrees, then one at 0 degrees
        double afterRestart[3];   // after a poll at rest and another move at 0 degrees
        double afterLastTurn[3];  // then a move at 90 degrees straight after
    };
    // The trace in Local: the move at 90 degrees gives (0, v, 0), and the move at 0 adds (v, 0,
    // 0). In Local On Start the second move keeps the 90-degree heading and gives (0, 2v, 0).
    // After the restart, both modes add (v, 0, 0). The last move adds (0, v, 0) in Local, but
    // keeps the heading of 0 in Local On Start and adds (v, 0, 0). Both end at (2v, 2v, 0).
    const double v = 400 * kCentimetre;
    const Case cases[] = {
        {"Local follows every turn", kOffsetLocal, {v, v, 0}, {2 * v, v, 0}, {2 * v, 2 * v, 0}},
        {"Local On Start keeps the first heading",
         kOffsetLocalOnStart,
         {0, 2 * v, 0},
         {v, 2 * v, 0},
         {2 * v, 2 * v, 0}},
    };
    const double still[3] = {0.0, 0.0, 0.0};
    const double turned[3] = {0.0, 0.0, 90.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        m.settings().setOffset(0.0, 0.0, 0.0);
        m.processControllerActions();  // a poll without moves: the next move starts anew
        m.settings().setOffsetTranslationMode(c.mode);
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& stick = addInput(map, "X Axis", kAxisInput, kPanRightLeft, "1.0 0");

        // Sets the tracked body's rotation that the next move reads, here 90 degrees on the third
        // angle.
        moveTrackedBodyTo(still, turned);
        move(stick, 1000, 1000);
        expectOffset(m, 0, v, 0);
        moveTrackedBodyTo(still, still);
        move(stick, 1000, 1000);
        expectOffset(m, c.afterTurn[0], c.afterTurn[1], c.afterTurn[2]);

        // Value 500 is rest, inside the dead zone, so this cycle moves nothing and ends the
        // continuous move.
        move(stick, 500, 1000);  // at rest: the next move takes the heading it finds
        move(stick, 1000, 500);
        expectOffset(m, c.afterRestart[0], c.afterRestart[1], c.afterRestart[2]);
        moveTrackedBodyTo(still, turned);
        move(stick, 1000, 1000);
        expectOffset(m, c.afterLastTurn[0], c.afterLastTurn[1], c.afterLastTurn[2]);
    }
}

// Focal length adds the shaped value in centimetres (400 * 0.01 = 4). Orbit offset adds the
// unscaled 400 units. Focal distance at value 0 with gain 0.5 adds -200. The FOV button adds its
// parameter's number when pressed.
TEST_F(ActionsTest, CameraAttributeActionsAddTheirShapedValue) {
    struct Case {
        const char* name;
        int type;
        int actionId;
        const char* param;
        int value;
        const char* attribute;
        double delta;
    };
    const Case cases[] = {
        {"FocalLength +/- adds v", kAxisInput, kFocalLength, "1.0 0", 1000, "focalLength",
         400 * kCentimetre},
        {"Orbit Offset +/- adds u", kAxisInput, kOrbitOffset, "1.0 0", 1000, "centerOfInterest",
         400},
        {"Focal Distance adds u", kAxisInput, kFocalDistance, "0.5 0", 0, "focusDistance", -200},
        {"FOV + adds its number", kButtonInput, kFov, "5", 1, "focalLength", 5},
        {"FOV - subtracts", kButtonInput, kFov, "-2.5", 1, "focalLength", -2.5},
        {"FOV without a number", kButtonInput, kFov, "", 1, "focalLength", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        // Far enough from zero that every delta leaves a valid value.
        ASSERT_TRUE(standin::setAttribute(shape_, c.attribute, 500.0));
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& input = addInput(map, "Input 0", c.type, c.actionId, c.param);
        // A button is pressed by going from 0 to 1. An axis keeps the same value for current and
        // previous.
        move(input, c.value, c.type == kAxisInput ? c.value : 0);
        EXPECT_NEAR(cameraAttribute(c.attribute), 500.0 + c.delta, 1e-4);
        // These actions change only camera attributes, never the offset.
        expectOffset(m, 0, 0, 0);
    }
}

// From the cases: Translate All adds step * units moved to the gain of each axis input, moving it
// away from zero. With 10 * 0.05 = 0.5, 1.0 becomes 1.50 and -1.0 becomes -1.50. Curves are
// rewritten with two decimals, and the button keeps 0.5. A named input gets 10 * 0.1 = 1, and
// turning the wheel back takes 1.0 down to 0.00. Scale All changes the scale and raises
// TransformChanged, while gain edits raise ParamsChanged.
TEST_F(ActionsTest, WheelModifierChangesScaleOrOtherInputsGains) {
    struct Case {
        const char* name;
        const char* param;
        int previous, current;
        float scale;
        const char* panX;
        const char* panY;
        const char* dolly;
        const char* button;
        bool transformChanged, paramsChanged;
    };
    // The wheel moves by 10 units outside the dead zone; the step is per unit.
    const Case cases[] = {
        {"Scale All", "Scale All 0.1", 700, 710, 2.0f, "1.0 0", "2.0 1", "-1.0 0", "0.5", true,
         false},
        {"Scale All turned back", "Scale All 0.1", 710, 705, 0.5f, "1.0 0", "2.0 1", "-1.0 0",
         "0.5", true, false},
        {"Translate All", "Translate All 0.05", 700, 710, 1.0f, "1.50 0.00", "2.50 1.00",
         "-1.50 0.00", "0.5", false, true},
        {"an input by name", "Button 1 0.1", 700, 710, 1.0f, "1.0 0", "2.0 1", "-1.0 0", "1.50",
         false, true},
        {"an input by name, turned back", "X Axis 0.1", 710, 700, 1.0f, "0.00 0.00", "2.0 1",
         "-1.0 0", "0.5", false, true},
        {"an unknown input", "No Such 0.1", 700, 710, 1.0f, "1.0 0", "2.0 1", "-1.0 0", "0.5",
         false, false},
        {"no step", "Scale All", 700, 710, 1.0f, "1.0 0", "2.0 1", "-1.0 0", "0.5", false, false},
        {"wheel did not move", "Scale All 0.1", 710, 710, 1.0f, "1.0 0", "2.0 1", "-1.0 0", "0.5",
         false, false},
        {"wheel inside the dead zone", "Scale All 0.1", 500, 510, 1.0f, "1.0 0", "2.0 1", "-1.0 0",
         "0.5", false, false},
    };
    // Each case resets the scale and clears both notices, so each take checks only this case's
    // wheel move.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.controllers().profile()->ClearProfile();
        m.settings().setScale(1.0f, 1.0f, 1.0f);
        (void)m.controllers().take(PanelNotice::TransformChanged);
        (void)m.controllers().take(PanelNotice::ParamsChanged);
        OrraControllerMap& map = addMap("Pad_0");
        OrraInputMap& panX = addInput(map, "X Axis", kAxisInput, kPanRightLeft, "1.0 0");
        OrraInputMap& panY = addInput(map, "Y Axis", kAxisInput, kPanUpDown, "2.0 1");
        OrraInputMap& dolly = addInput(map, "Z Axis", kAxisInput, kDollyInOut, "-1.0 0");
        OrraInputMap& button = addInput(map, "Button 1", kButtonInput, kNoButtonAction, "0.5");
        OrraInputMap& wheel = addInput(map, "Slider", kAxisInput, kWheelModifier, c.param);
        move(wheel, c.current, c.previous);

        const auto scale = m.settings().scale();
        for (float s : scale) {
            EXPECT_NEAR(s, c.scale, 1e-5);
        }
        EXPECT_EQ(panX.Param, c.panX);
        EXPECT_EQ(panY.Param, c.panY);
        EXPECT_EQ(dolly.Param, c.dolly);
        EXPECT_EQ(button.Param, c.button);
        EXPECT_EQ(m.controllers().take(PanelNotice::TransformChanged), c.transformChanged);
        EXPECT_EQ(m.controllers().take(PanelNotice::ParamsChanged), c.paramsChanged);
    }
}

// With the update on, each offset component changes by position * (old scale - new scale). For x:
// 1 + 10 * (1 - 2) = -9. For z: 1 + 30 * (1 - 0.5) = 16. With the update off, the offset stays (1,
// 1, 1).
TEST_F(ActionsTest, SetScaleKeepsTheCameraInPlaceOnlyWhenAskedTo) {
    struct Case {
        const char* name;
        bool scaleUpdatesOffset;
        double expected[3];
    };
    // lastPosition (10, 20, 30), offset (1, 1, 1), scale (1, 1, 1) to (2, 2, 0.5).
    const Case cases[] = {
        {"offset follows", true, {1 - 10, 1 - 20, 1 + 15}},
        {"offset stays", false, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        m.settings().editPose(
            [&](PoseSettings& s) { s.scale[0] = s.scale[1] = s.scale[2] = 1.0f; });
        m.settings().setOffset(1.0, 1.0, 1.0);
        const double position[3] = {10.0, 20.0, 30.0};
        const double rotation[3] = {0.0, 0.0, 0.0};
        moveTrackedBodyTo(position, rotation);
        m.settings().setScaleUpdatesOffset(c.scaleUpdatesOffset);
        m.settings().setScale(2.0f, 2.0f, 0.5f);
        const auto scale = m.settings().scale();
        EXPECT_EQ(scale[0], 2.0f);
        EXPECT_EQ(scale[1], 2.0f);
        EXPECT_EQ(scale[2], 0.5f);
        expectOffset(m, c.expected[0], c.expected[1], c.expected[2]);
    }
}

TEST_F(ActionsTest, AdjustInputParamMovesOneNumberAwayFromZero) {
    struct Case {
        const char* param;
        int which;
        float delta;
        const char* expected;
    };
    const Case cases[] = {
        {"1.0 0", 1, 0.5f, "1.50 0.00"},
        {"-1.0 0", 1, 0.5f, "-1.50 0.00"},
        {"1.0 2", 2, 0.5f, "1.00 2.50"},
        {"1.0 -2", 2, 0.5f, "1.00 -2.50"},
        {"0 1", 1, -0.25f, "-0.25 1.00"},
        {"3", 1, 1.0f, "4.00"},
        {"3", 2, 1.0f, "3"},
        {"", 1, 1.0f, ""},
        {"gain", 1, 1.0f, "gain"},
        {"3e38 1", 1, 1e38f, "inf 1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.param + "\" which " + std::to_string(c.which));
        OrraInputMap input;
        input.Param = c.param;
        mediator().controllers().adjustInputParam(&input, c.which, c.delta);
        EXPECT_EQ(input.Param, c.expected);
    }
    mediator().controllers().adjustInputParam(nullptr, 1, 1.0f);
}

// The lookups find the map by name in the profile, so a copy yields pointers into the profile's
// own inputs. A map name not in the profile yields null.
TEST_F(ActionsTest, LookupsReturnTheProfilesOwnInputs) {
    Mediator& m = mediator();
    OrraControllerMap& pad = addMap("Pad_0");
    addInput(pad, "X Axis", kAxisInput, kPanRightLeft, "1.0 0");
    addInput(pad, "Y Axis", kAxisInput, kPanUpDown, "1.0 0");
    addInput(pad, "Rx Axis", kAxisInput, kPanUpDown, "1.0 0");
    addInput(pad, "Z Axis", kAxisInput, 99, "1.0 0");
    OrraControllerMap& other = addMap("Stick_1");
    addInput(other, "X Axis", kAxisInput, kDollyInOut, "1.0 0");

    // Actions work on copies; the lookups reach through them into the profile.
    const OrraControllerMap copy = pad;
    EXPECT_EQ(m.controllers().findInputByName(copy, "X Axis"), &pad.InputMaps[0]);
    EXPECT_EQ(m.controllers().findInputByName(other, "X Axis"), &other.InputMaps[0]);
    EXPECT_EQ(m.controllers().findInputByName(copy, "W Axis"), nullptr);
    OrraControllerMap stranger;
    stranger.Name = "Wheel_2";
    EXPECT_EQ(m.controllers().findInputByName(stranger, "X Axis"), nullptr);

    // The first input with the action wins: Pan Up/Down finds Y Axis at index 1, not Rx Axis at
    // index 2.
    EXPECT_EQ(m.controllers().findInputByAxisAction(copy, "Pan Right/Left"), &pad.InputMaps[0]);
    EXPECT_EQ(m.controllers().findInputByAxisAction(copy, "Pan Up/Down"), &pad.InputMaps[1]);
    EXPECT_EQ(m.controllers().findInputByAxisAction(copy, "Dolly In/Out"), nullptr);
    EXPECT_EQ(m.controllers().findInputByAxisAction(other, "Dolly In/Out"), &other.InputMaps[0]);
    EXPECT_EQ(m.controllers().findInputByAxisAction(stranger, "Pan Right/Left"), nullptr);

    // inputAt takes (map index, input index) and returns null for either index out of range,
    // negative ones included.
    EXPECT_EQ(m.controllers().inputAt(0, 2), &pad.InputMaps[2]);
    EXPECT_EQ(m.controllers().inputAt(1, 0), &other.InputMaps[0]);
    EXPECT_EQ(m.controllers().inputAt(1, 1), nullptr);
    EXPECT_EQ(m.controllers().inputAt(2, 0), nullptr);
    EXPECT_EQ(m.controllers().inputAt(-1, 0), nullptr);
    EXPECT_EQ(m.controllers().inputAt(0, -1), nullptr);
}

// Each name sits in a 128-byte slot. The accessor returns null for any id outside its table.
TEST_F(ActionsTest, ActionNamesFillTheirTables) {
    const char* buttons[] = {"<none>",
                             "Play",
                             "Pause",
                             "Stop",
                             "Record",
                             "Rewind",
                             "MelCommand",
                             "Suspend Tracking",
                             "Scale Translation +/-",
                             "FOV +/-",
                             "Reset Offset",
                             "Change Camera",
                             "Toggle Live",
                             "ToggleAxisAction"};
    const char* axes[] = {"<none>",          "Pan Right/Left",   "Pan Up/Down",    "Dolly In/Out",
                          "FocalLength +/-", "Orbit Offset +/-", "Focal Distance", "WheelModifier"};
    ASSERT_EQ(ControllerService::kButtonActionCount, 14);
    ASSERT_EQ(ControllerService::kAxisActionCount, 8);
    static_assert(sizeof ControllerService::buttonActionNames[0] == 128, "128-byte slots");
    static_assert(sizeof ControllerService::axisActionNames[0] == 128, "128-byte slots");
    for (int id = 0; id < ControllerService::kButtonActionCount; ++id) {
        EXPECT_STREQ(ControllerService::buttonActionNames[id], buttons[id]);
        EXPECT_STREQ(ControllerService::buttonActionName(id), buttons[id]);
    }
    for (int id = 0; id < ControllerService::kAxisActionCount; ++id) {
        EXPECT_STREQ(ControllerService::axisActionNames[id], axes[id]);
        EXPECT_STREQ(ControllerService::axisActionName(id), axes[id]);
    }
    EXPECT_EQ(ControllerService::buttonActionName(14), nullptr);
    EXPECT_EQ(ControllerService::buttonActionName(-1), nullptr);
    EXPECT_EQ(ControllerService::axisActionName(8), nullptr);
}

// The smoothers take the strengths of the run: the translation strength for the position, the
// rotation strength for the angles, whatever they were made with.
TEST_F(ActionsTest, SmoothingStrengthReachesOnlyItsOwnSmoothers) {
    Mediator& m = mediator();
    // Before createSmoothers, the setters only store the strengths in the pose settings.
    m.settings().setTranslationSmoothing(3.0f);  // no smoothers yet: only stored
    m.settings().setRotationSmoothing(0.5f);
    EXPECT_EQ(m.settings().pose().translationSmoothing, 3.0f);
    EXPECT_EQ(m.settings().pose().rotationSmoothing, 0.5f);

    // The smoothers are made with strength 7 and then retuned to 4 and 1.5. The expected values
    // use smoothers built at 4 and 1.5 directly, so a pose still smoothed at 7 would fail.
    m.motion().createSmoothers(7.0f, 7.0f);
    m.settings().setTranslationSmoothing(4.0f);
    m.settings().setRotationSmoothing(1.5f);
    orra::pose::PoseRunInputs inputs;
    inputs.settings = m.settings().pose();
    inputs.settings.rigidBodyId = 1;
    inputs.settings.smoothTranslation = inputs.settings.smoothRotation = true;
    inputs.options = orra::pose::PoseRunOptions::camera();
    inputs.positionFactor = 1.0;

    // Smoothers of the strengths each side should have, fed the same values.
    std::unique_ptr<CKalmanSmoothing> translation = orra::pose::makePoseSmoother(4.0f);
    std::unique_ptr<CKalmanSmoothing> rotation = orra::pose::makePoseSmoother(1.5f);
    auto smoothed = [](CKalmanSmoothing& smoother, double value) {
        double out = value;
        double unused = 0.0;
        smoother.Smooth(value, 0.0, out, unused);
        return out;
    };
    // The two strengths tell apart on the jump the test makes.
    {
        std::unique_ptr<CKalmanSmoothing> strong = orra::pose::makePoseSmoother(4.0f);
        std::unique_ptr<CKalmanSmoothing> weak = orra::pose::makePoseSmoother(1.5f);
        strong->Reset(1.0, 0.0, 1.0);
        weak->Reset(1.0, 0.0, 1.0);
        (void)smoothed(*strong, 1.0);
        (void)smoothed(*weak, 1.0);
        (void)smoothed(*strong, 3.0);  // the jump's noise shows from the next sample on
        (void)smoothed(*weak, 3.0);
        ASSERT_GT(std::fabs(smoothed(*strong, 3.0) - smoothed(*weak, 3.0)), 1e-3);
    }
    // The same jump (1 to 3) in cm and in degrees about X.
    const double values[] = {1.0, 3.0, 3.0, 3.0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The body is turned about X by the same value that its x position takes.
        orra::session_test::BodyPose body = orra::session_test::rotatedAbout(0, values[i]);
        body.x = static_cast<float>(values[i]);
        body.y = body.z = 1.0f;
        QueuedFrame frame;
        ASSERT_TRUE(frame.Assign(orra::session_test::makeFrame(i + 1, {body})));
        // Reads the angle through poseFromBody, so the expected smoothing starts from the same
        // number the run sees.
        const double angle = orra::pose::poseFromBody(frame.rigidBodies[0], 1.0, false).rotation[0];
        // Only the first frame resets the smoothers to its sample. This matches the reset flags,
        // which are expected true only at i == 0.
        if (i == 0) {
            translation->Reset(values[i], 0.0, 1.0);
            rotation->Reset(angle, 0.0, 1.0);
        }
        const double expectedPosition = smoothed(*translation, values[i]);
        const double expectedAngle = smoothed(*rotation, angle);
        orra::pose::Pose pose;
        bool translationReset = false;
        bool rotationReset = false;
        ASSERT_TRUE(
            m.motion().poseFromFrame(frame, inputs, &pose, &translationReset, &rotationReset));
        EXPECT_EQ(translationReset, i == 0);
        EXPECT_EQ(rotationReset, i == 0);
        // Exact equality holds because both sides run the same smoother arithmetic on the same
        // inputs.
        EXPECT_DOUBLE_EQ(pose.position[0], expectedPosition);
        EXPECT_DOUBLE_EQ(pose.rotation[0], expectedAngle);
    }
}

}  // namespace
}  // namespace orra::actions_test
