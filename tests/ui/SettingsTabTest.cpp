/*
 * Checks that the settings tab writes each operator edit through to the mediator's settings, using
 * the fixture's widget lookup by object name and its mediator. Check boxes toggle one flag each,
 * spin boxes clamp to their own ranges before the value is stored, and the mode combo writes only
 * on operator picks. Line edits take effect only when editing finishes; bad numbers become zero,
 * except the sample rate, which keeps its last good value and logs a line.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "DialogFixture.h"
#include "pose/PoseRunner.h"
#include "vorlink/QueuedFrame.h"

namespace {

using orra::ui_test::countOutput;
using orra::ui_test::DialogTest;

class SettingsTabTest : public DialogTest {
  protected:
    // Types text into an edit and finishes with Return, as the operator does.
    void enter(const char* editName, const QString& text) {
        auto* edit = widget<QLineEdit>(editName);
        // Clearing matters because cases reuse the same edit: without it "-3.7" would be typed
        // after "12.9" and parsed as "12.9-3.7".
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

// Pairs a check box's object name with a reader for the setting that box is expected to drive.
struct CheckCase {
    const char* name;
    std::function<bool(const Mediator&)> field;
};

TEST_F(SettingsTabTest, EveryCheckBoxWritesItsOwnFlag) {
    const CheckCase cases[] = {
        {"enableXCheck", [](const Mediator& m) { return m.settings().pose().enableX; }},
        {"enableYCheck", [](const Mediator& m) { return m.settings().pose().enableY; }},
        {"enableZCheck", [](const Mediator& m) { return m.settings().pose().enableZ; }},
        {"enableYawCheck", [](const Mediator& m) { return m.settings().pose().enableYaw; }},
        {"enablePitchCheck", [](const Mediator& m) { return m.settings().pose().enablePitch; }},
        {"enableRollCheck", [](const Mediator& m) { return m.settings().pose().enableRoll; }},
        {"scaleUpdatesOffsetCheck",
         [](const Mediator& m) { return m.settings().actions().scaleUpdatesOffset; }},
        {"smoothTranslationCheck",
         [](const Mediator& m) { return m.settings().pose().smoothTranslation; }},
        {"smoothRotationCheck",
         [](const Mediator& m) { return m.settings().pose().smoothRotation; }},
        {"UseMocapChannelsCheck",
         [](const Mediator& m) { return m.liveMode().usesMocapChannels(); }},
        {"VerboseCheck", [](const Mediator& m) { return m.settings().verbose(); }},
        {"timingCheck", [](const Mediator& m) { return m.settings().timing(); }},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = widget<QCheckBox>(c.name);
        const bool before = c.field(mediator());
        // Precondition: the box starts in step with the mediator, so a toggle can be told from a
        // stale value.
        ASSERT_EQ(box->isChecked(), before);
        box->click();
        EXPECT_EQ(c.field(mediator()), !before);
        box->click();
        EXPECT_EQ(c.field(mediator()), before);
        // A partial state (possible from code) counts as off.
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        EXPECT_FALSE(c.field(mediator()));
        // Restores the starting state so the later cases and tests see the settings as they were;
        // since partial counted as off, this write returns an on flag to on.
        box->setCheckState(before ? Qt::Checked : Qt::Unchecked);
    }
}

TEST_F(SettingsTabTest, SpinBoxesWriteOffsetsScalesAndSmoothing) {
    Mediator& m = mediator();
    // Scale changes would otherwise also move the offsets, as the test below shows, and muddy the
    // offset checks.
    widget<QCheckBox>("scaleUpdatesOffsetCheck")->setChecked(false);

    widget<QDoubleSpinBox>("offsetXSpinBox")->setValue(12.5);
    widget<QDoubleSpinBox>("offsetYSpinBox")->setValue(-3.25);
    widget<QDoubleSpinBox>("offsetZSpinBox")->setValue(20000);  // limited by the box
    EXPECT_EQ(m.settings().offset()[0], 12.5);
    EXPECT_EQ(m.settings().offset()[1], -3.25);
    // The box holds at most 10000, so 20000 arrives clamped.
    EXPECT_EQ(m.settings().offset()[2], 10000.0);

    widget<QDoubleSpinBox>("scaleXSpinBox")->setValue(2.0);
    widget<QDoubleSpinBox>("scaleYSpinBox")->setValue(0.33);
    widget<QDoubleSpinBox>("scaleZSpinBox")->setValue(-1.5);
    EXPECT_EQ(m.settings().scale()[0], 2.0f);
    // 0.33 has no exact single-precision form, so the stored float equals 0.33f, not the double
    // 0.33.
    EXPECT_EQ(m.settings().scale()[1], 0.33f);  // narrowed to single precision
    EXPECT_EQ(m.settings().scale()[2], -1.5f);

    widget<QDoubleSpinBox>("smoothTranslationSpinBox")->setValue(4.4);
    widget<QDoubleSpinBox>("smoothRotationSpinBox")->setValue(250);
    EXPECT_EQ(m.settings().pose().translationSmoothing, 4.4f);
    // 250 is above the box's maximum, so 200 is what reaches the setting.
    EXPECT_EQ(m.settings().pose().rotationSmoothing, 200.0f);

    auto* latency = widget<QSpinBox>("latencyCompensationSpinBox");
    latency->setValue(40);
    EXPECT_EQ(m.settings().latencyCompensation(), 40);
    latency->setValue(-1);
    // -1 is shown as the "auto" text and stored as the auto marker rather than as a number of
    // milliseconds.
    EXPECT_EQ(latency->text(), "auto");
    EXPECT_EQ(m.settings().latencyCompensation(), SessionSettings::kCompensationAuto);
    latency->setValue(1000);  // limited by the box
    EXPECT_EQ(m.settings().latencyCompensation(), SessionSettings::kMaxCompensationMs);
}

TEST_F(SettingsTabTest, ScaleMovesTheOffsetThroughTheMediatorButNotTheOffsetBoxes) {
    Mediator& m = mediator();
    // The last tracked position: the rig 1 m along X.
    auto frame = std::make_unique<QueuedFrame>();
    frame->rigidBodies.push_back(RigidBodyData{m.settings().pose().rigidBodyId, 1000.0f, 0.0f, 0.0f,
                                               0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
    orra::pose::PoseRunInputs inputs;
    inputs.settings = m.settings().pose();
    // 1000 mm along X times 0.1 gives the 100 cm checked next as the last position.
    inputs.positionFactor = 0.1;  // mm to cm
    orra::pose::Pose pose;
    bool translationReset = false, rotationReset = false;
    ASSERT_TRUE(m.motion().poseFromFrame(*frame, inputs, &pose, &translationReset, &rotationReset));
    ASSERT_EQ(m.motion().lastPosition()[0], 100.0);

    widget<QDoubleSpinBox>("scaleXSpinBox")->setValue(1.5);
    EXPECT_EQ(m.settings().scale()[0], 1.5f);
    // Consistent with keeping the scaled last position in place: 1.5 * 100 + (-50) = 100, that is
    // offset = 100 * (1 - 1.5).
    EXPECT_DOUBLE_EQ(m.settings().offset()[0], -50.0);
    // The mediator changed the stored offset directly, so the offset box still shows its old 0.
    EXPECT_EQ(widget<QDoubleSpinBox>("offsetXSpinBox")->value(), 0.0);
}

TEST_F(SettingsTabTest, ModeComboWritesTheModeOnlyWhenTheOperatorPicks) {
    auto* combo = widget<QComboBox>("offsetTranslationModeCombo");
    // Setting the index from code leaves the stored mode at 1, so the stored mode only follows
    // operator steps.
    combo->setCurrentIndex(0);  // from code: no slot
    EXPECT_EQ(mediator().settings().actions().offsetTranslationMode, 1);
    QTest::keyClick(combo, Qt::Key_Down);  // the operator steps to "Local On Start"
    EXPECT_EQ(combo->currentIndex(), 1);
    // The first key step lands on index 1 and writes 1; only the second step shows a real change,
    // to 2.
    EXPECT_EQ(mediator().settings().actions().offsetTranslationMode, 1);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(mediator().settings().actions().offsetTranslationMode, 2);
}

TEST_F(SettingsTabTest, EditsTakeEffectWhenEditingFinishes) {
    struct EditCase {
        const char* edit;
        const char* text;
        std::function<double(const Mediator&)> field;
        double expected;
    };
    // Each reader returns double so one table can hold integer and floating settings.
    const auto deadZone = [](const Mediator& m) -> double {
        return m.settings().actions().deadZone;
    };
    const auto eulerOrder = [](const Mediator& m) -> double { return m.settings().eulerOrder(); };
    const auto sampleRate = [](const Mediator& m) { return m.settings().pose().sampleRate; };
    // Cases run in order and each is read right after its own Return: the dead zone truncates
    // toward zero (12.9 to 12, -3.7 to -3), and text that is not a number or is out of range
    // writes 0 rather than keeping the previous value; the Euler order takes only whole numbers.
    const EditCase cases[] = {
        {"deadZoneEdit", "12.9", deadZone, 12},
        {"deadZoneEdit", "-3.7", deadZone, -3},
        {"deadZoneEdit", "abc", deadZone, 0},
        {"deadZoneEdit", "1e20", deadZone, 0},
        {"deadZoneEdit", "inf", deadZone, 0},
        {"eulerEdit", "21", eulerOrder, 21},
        {"eulerEdit", "7.5", eulerOrder, 0},
        {"eulerEdit", "99999999999", eulerOrder, 0},
        {"sampleRateEdit", "59.94", sampleRate, 59.94},
        {"sampleRateEdit", "24", sampleRate, 24},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.text);
        enter(c.edit, QString::fromLatin1(c.text));
        EXPECT_EQ(c.field(mediator()), c.expected);
    }

    // Typing alone changes nothing until Return or focus loss.
    auto* edit = widget<QLineEdit>("deadZoneEdit");
    // The edit still holds "inf" from the last dead-zone case, so this makes "inf5"; without
    // Return the setting stays 0.
    QTest::keyClicks(edit, QStringLiteral("5"));
    EXPECT_EQ(mediator().settings().actions().deadZone, 0);
}

// A rate of zero or less would stop the camera for good (and bake a frozen take); such a text
// keeps the rate in effect.
TEST_F(SettingsTabTest, SampleRateThatIsNotAPositiveNumberKeepsThePreviousRate) {
    // Sets a known good rate for each rejected text below to fall back on.
    enter("sampleRateEdit", QStringLiteral("48"));
    ASSERT_EQ(mediator().settings().pose().sampleRate, 48.0);
    // "1e400" overflows a double, so like "inf" and "nan" it is not a usable positive rate.
    for (const char* text : {"abc", "0", "-30", "", "inf", "nan", "1e400"}) {
        SCOPED_TRACE(text);
        enter("sampleRateEdit", QString::fromLatin1(text));
        EXPECT_EQ(mediator().settings().pose().sampleRate, 48.0);
        // The edit is rewritten to show the kept rate with one decimal.
        EXPECT_EQ(widget<QLineEdit>("sampleRateEdit")->text(), "48.0");
    }
    // Each of the seven rejected texts logs one line; the accepted "48" logs none.
    EXPECT_EQ(countOutput("[Orra Dialog] Sample rate must be a positive number; keeping 48.0."), 7);
}

}  // namespace
