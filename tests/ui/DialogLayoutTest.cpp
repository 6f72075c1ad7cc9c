/*
 * Checks the panel's widgets as the dialog builds them: object names, classes, fixed places,
 * texts, tool tips, tab pages, focus order, spin box ranges, compiled-in images, the values shown
 * at start, and the diagnostics group. kWidgets drives the main table test; a null rectangle there
 * marks a widget that a layout places, whose geometry is not compared. Tests that change the
 * Mediator, the font or the install folder do so before the dialog is first built, or delete it so
 * that the fixture builds it again.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>

#include <fstream>

#include "DialogFixture.h"

namespace {

using orra::ui_test::DialogTest;

class DialogLayoutTest : public DialogTest {};

// A null text means the text is not compared. Tool tips are always compared exactly, trailing
// spaces included, so "" requires the widget to have no tip.
struct WidgetCase {
    const char* name;
    const char* className;
    QRect geometry;  // null: placed by a layout
    const char* text;
    const char* toolTip;
};

// clang-format off
const WidgetCase kWidgets[] = {
    {"connectButton",        "QPushButton", {10, 20, 91, 25},  " Connected ",        "Connect to Halcyra server"},
    {"liveButton",           "QPushButton", {10, 50, 91, 25},  " Live            ",  "Apply incoming mocap data to selected camera"},
    {"recordingButton",      "QPushButton", {10, 80, 91, 25},  "Recording   ",       "Start recording"},
    {"label_2",              "QLabel",      {120, 20, 81, 19}, "Server Address",     ""},
    {"serverAddressEdit",    "QLineEdit",   {200, 20, 121, 20}, nullptr,             "Set the Halcyra server IP address "},
    {"label_3",              "QLabel",      {120, 50, 71, 19}, "Rigid Body",         ""},
    {"rigidBodyCombo",       "QComboBox",   {200, 50, 161, 22}, nullptr,             "Select RigidBody from Halcyra server that will act as camera pos/ori source"},
    {"label_6",              "QLabel",      {120, 80, 71, 19}, "Maya Camera",        ""},
    {"mayaCameraCombo",      "QComboBox",   {200, 80, 161, 22}, nullptr,             "Select Maya camera to control"},
    {"label_12",             "QLabel",      {50, 20, 71, 16},  "Enable Axes",        ""},
    {"enableXCheck",         "QCheckBox",   {},                "X",                  ""},
    {"enableRollCheck",      "QCheckBox",   {},                "Roll",               ""},
    {"label_9",              "QLabel",      {},                "Offset Translation Mode", ""},
    {"label_14",             "QLabel",      {},                "Smooth Rotation",    ""},
    {"offsetTranslationModeCombo", "QComboBox", {130, 130, 171, 22}, nullptr,       ""},
    {"smoothTranslationSpinBox", "QDoubleSpinBox", {150, 190, 60, 20}, nullptr,      ""},
    {"smoothRotationSpinBox", "QDoubleSpinBox", {150, 220, 60, 20}, nullptr,         ""},
    {"UnicastRadioButton",   "QRadioButton", {130, 251, 60, 18}, "Unicast",          ""},
    {"MulticastRadioButton", "QRadioButton", {200, 251, 67, 18}, "Multicast",        ""},
    {"label_19",             "QLabel",      {30, 280, 91, 20}, "Sample Rate (fps)",  ""},
    {"sampleRateEdit",       "QLineEdit",   {130, 280, 71, 20}, nullptr,             "The rate (in frames per second) the Orra plugin should sample the mocap device.  Typcally this value is set to the same rate as the mocap framerate."},
    {"deadZoneEdit",         "QLineEdit",   {130, 310, 71, 20}, nullptr,             "The value range about the controller stick's center that shoud be ignored (helps prevent drift when stick centered)."},
    {"latencyCompensationLabel", "QLabel",  {205, 280, 82, 20}, "Predict (ms)",      ""},
    {"latencyCompensationSpinBox", "QSpinBox", {292, 280, 59, 20}, nullptr,          "Latency compensation: how far ahead (ms) the live camera is shown to take out the delay from the cameras to the screen. 0 is off; auto is the measured latency plus one display frame. Recorded takes keep the measured poses."},
    {"DiagnosticsGroupBox",  "QGroupBox",   {10, 330, 341, 111}, nullptr,            ""},
    {"latencyLabel",         "QLabel",      {140, 20, 195, 16}, "Latency unknown",   "Exposure to camera: the newest frame's total and the p99 of the last 5 seconds"},
    {"UseMocapChannelsCheck", "QCheckBox",  {110, 20, 20, 20}, "",                   ""},
    {"label_20",             "QLabel",      {0, 80, 101, 20},  "Show Timing Data",   ""},
    {"eulerEdit",            "QLineEdit",   {110, 60, 71, 20}, nullptr,              ""},
    {"profileCombo",         "QComboBox",   {},                nullptr,              ""},
    {"saveProfileButton",    "QPushButton", {},                "Save",               "Save current profile to disk (xml)"},
    {"newProfileButton",     "QPushButton", {},                "New",                "Create a new Controller Map profile "},
    {"detectControllersButton", "QPushButton", {},             "Detect",             "Refresh / Re-Detect attached controllers"},
    {"controllerScrollArea", "QScrollArea", {},                nullptr,              ""},
};
// clang-format on

TEST_F(DialogLayoutTest, WidgetsHaveTheirNamesClassesPlacesTextsAndTips) {
    EXPECT_EQ(dialog().objectName(), "OrraDialog");
    EXPECT_EQ(dialog().windowTitle(), "Orra Dialog");
    EXPECT_TRUE(dialog().testAttribute(Qt::WA_DeleteOnClose));
    for (const WidgetCase& c : kWidgets) {
        SCOPED_TRACE(c.name);
        QWidget* w = widget<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        // Labels and radio buttons may widen in a larger font, so only their row, their height and
        // a minimum width are checked. Other placed widgets must match exactly.
        if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
            // A text may take more room than the form gives it (EveryTextHasRoom...): its row
            // stays.
            if (!c.geometry.isNull()) {
                EXPECT_EQ(w->y(), c.geometry.y());
                EXPECT_EQ(w->height(), c.geometry.height());
                EXPECT_GE(w->width(), c.geometry.width());
            }
        } else if (!c.geometry.isNull()) {
            EXPECT_EQ(w->geometry(), c.geometry);
        }
        EXPECT_EQ(w->toolTip(), QString::fromLatin1(c.toolTip));
        if (c.text == nullptr) {
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromLatin1(c.text));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
        }
    }

    auto* tabs = widget<QTabWidget>("tabWidget");
    // Three pages in this order, with the first one shown.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Settings");
    EXPECT_EQ(tabs->tabText(1), "Controller");
    EXPECT_EQ(tabs->tabText(2), "Takes");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(widget<QGroupBox>("groupBox")->title(), "Connection");

    // The three connection buttons toggle, start off, and none of them is the default button.
    for (const char* name : {"connectButton", "liveButton", "recordingButton"}) {
        SCOPED_TRACE(name);
        auto* button = widget<QPushButton>(name);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_FALSE(button->isChecked());
        EXPECT_FALSE(button->isDefault());
    }
    EXPECT_TRUE(widget<QRadioButton>("MulticastRadioButton")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("UnicastRadioButton")->isChecked());
    EXPECT_EQ(widget<QLabel>("label_12")->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    // The focus chain of the connection group.
    const char* const focusOrder[] = {"serverAddressEdit", "rigidBodyCombo", "mayaCameraCombo",
                                      "connectButton",     "liveButton",     "recordingButton",
                                      "tabWidget"};
    // Walks the focus chain past anything without Tab focus or inside the current widget, such as
    // a combo's own line edit. The walk stops at the widget itself if nothing else qualifies.
    for (std::size_t k = 0; k + 1 < std::size(focusOrder); ++k) {
        SCOPED_TRACE(focusOrder[k]);
        QWidget* current = widget<QWidget>(focusOrder[k]);
        // Skip what cannot take Tab focus (labels, a widget's own parts).
        QWidget* next = current->nextInFocusChain();
        while (next != current &&
               ((next->focusPolicy() & Qt::TabFocus) == 0 || current->isAncestorOf(next))) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next->objectName(), focusOrder[k + 1]);
    }
}

// The form's fixed places suit the host's font on its home platform. In a wider font every text
// still shows whole and clear of its field: fixed labels grow to the left (their right edge stays,
// or moves off a field the form let them run under), a radio button to the right, and a label of
// the label column wraps.
TEST_F(DialogLayoutTest, EveryTextHasRoomInTheHostsFont) {
    // Each entry holds a fixed text widget, its place in the form, and the widget that must stay
    // clear to its right.
    struct FixedText {
        const char* name;
        QRect form;
        const char* next;  // the widget to its right
    };
    // clang-format off
    const FixedText texts[] = {
        {"label_2",  {120, 20, 81, 19},  "serverAddressEdit"},
        {"label_3",  {120, 50, 71, 19},  "rigidBodyCombo"},
        {"label_6",  {120, 80, 71, 19},  "mayaCameraCombo"},
        {"label_12", {50, 20, 71, 16},   "layoutWidget"},
        {"label_15", {40, 251, 81, 16},  "UnicastRadioButton"},
        {"label_19", {30, 280, 91, 20},  "sampleRateEdit"},
        {"label_21", {30, 310, 90, 20},  "deadZoneEdit"},
        {"label_17", {20, 20, 81, 16},   "UseMocapChannelsCheck"},
        {"label_16", {20, 60, 81, 16},   "eulerEdit"},
        {"label_20", {0, 80, 101, 20},   "timingCheck"},
        {"UnicastRadioButton", {130, 251, 60, 18}, "MulticastRadioButton"},
        {"MulticastRadioButton", {200, 251, 67, 18}, nullptr},
    };
    // clang-format on
    const QFont original = QApplication::font();
    // A single point size for now. A size would be added to this list to test it as well.
    for (const double points : {8.0}) {
        SCOPED_TRACE(points);
        QFont font = original;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        // Deleting the dialog makes the next widget() call build it in the new font.
        delete &dialog();  // built anew in the font
        for (const FixedText& t : texts) {
            SCOPED_TRACE(t.name);
            QWidget* w = widget<QWidget>(t.name);
            ASSERT_NE(w, nullptr);
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_EQ(w->y(), t.form.y());
            EXPECT_EQ(w->height(), t.form.height());
            // Labels keep their right edge or move it left, while radio buttons keep their left
            // edge.
            if (qobject_cast<QLabel*>(w) != nullptr) {
                EXPECT_LE(w->geometry().right(), t.form.right());
            } else {
                EXPECT_EQ(w->x(), t.form.x());
            }
            if (t.next != nullptr) {
                EXPECT_LT(w->geometry().right(), widget<QWidget>(t.next)->x());
            }
        }
        QWidget* column = widget<QWidget>("layoutWidget1");
        EXPECT_EQ(column->geometry(), QRect(0, 70, 121, 171));
        // The column's layout is activated so that its labels are sized for the current font
        // before they are measured.
        column->layout()->activate();
        for (QLabel* label : column->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            if (label->wordWrap()) {
                // A wrapping label must be tall enough for its text at its current width; any
                // other label must be as wide as its size hint.
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
            } else {
                EXPECT_GE(label->width(), label->sizeHint().width());
            }
        }
    }
    // Other tests in the same process would otherwise run in the changed font.
    QApplication::setFont(original);
}

TEST_F(DialogLayoutTest, SpinBoxesHaveTheirRanges) {
    struct RangeCase {
        const char* name;
        double minimum, maximum, step;
    };
    // Scale and offset boxes span -10000 to 10000 in steps of 1, and the smoothing boxes span 0 to
    // 200 in steps of 0.2. All of them show 2 decimals.
    const RangeCase cases[] = {
        {"scaleXSpinBox", -10000, 10000, 1},    {"scaleZSpinBox", -10000, 10000, 1},
        {"offsetYSpinBox", -10000, 10000, 1},   {"smoothTranslationSpinBox", 0, 200, 0.2},
        {"smoothRotationSpinBox", 0, 200, 0.2},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = widget<QDoubleSpinBox>(c.name);
        EXPECT_EQ(box->minimum(), c.minimum);
        EXPECT_EQ(box->maximum(), c.maximum);
        EXPECT_DOUBLE_EQ(box->singleStep(), c.step);
        EXPECT_EQ(box->decimals(), 2);
    }
    // Latency compensation: -1 is "auto", 0 off, then milliseconds.
    auto* latency = widget<QSpinBox>("latencyCompensationSpinBox");
    // The minimum doubles as "auto" through the special value text.
    EXPECT_EQ(latency->minimum(), SessionSettings::kCompensationAuto);
    EXPECT_EQ(latency->maximum(), SessionSettings::kMaxCompensationMs);
    EXPECT_EQ(latency->specialValueText(), "auto");
}

TEST_F(DialogLayoutTest, ImagesAreCompiledInWithTheirSizes) {
    struct ImageCase {
        const char* file;
        int width, height;
    };
    const ImageCase images[] = {{"GreenOff.png", 17, 16},  {"GreenOn.png", 17, 16},
                                {"RedOff.png", 17, 16},    {"RedOn.png", 17, 16},
                                {"YellowOff.png", 17, 16}, {"YellowOn.png", 18, 18},
                                {"logo.png", 370, 60}};
    // Building the dialog is what makes the ":/OrraDialog/images/" resources readable.
    dialog();  // brings the resources in
    for (const ImageCase& c : images) {
        SCOPED_TRACE(c.file);
        QImage image(QStringLiteral(":/OrraDialog/images/") + QString::fromLatin1(c.file));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    auto* logo = widget<QLabel>("label_4");
    // The logo is pinned to its image size, with its minimum and maximum both 370 by 60.
    EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), QSize(370, 60));
    EXPECT_EQ(logo->minimumSize(), QSize(370, 60));
    EXPECT_EQ(logo->maximumSize(), QSize(370, 60));

    // A lamp's On image differs from its Off image where the icon has both.
    const QIcon connectIcon = widget<QPushButton>("connectButton")->icon();
    // Both pixmaps are asked for at 17 by 16, the size of the lamp images.
    const QImage off = connectIcon.pixmap(QSize(17, 16), QIcon::Normal, QIcon::Off).toImage();
    const QImage on = connectIcon.pixmap(QSize(17, 16), QIcon::Normal, QIcon::On).toImage();
    EXPECT_FALSE(off.isNull());
    EXPECT_NE(off, on);
}

TEST_F(DialogLayoutTest, WidgetsShowTheMediatorsValues) {
    Mediator& m = mediator();
    // Every value is set before the first widget lookup, which builds the dialog from them.
    m.settings().setServerAddress("10.1.2.3");
    m.settings().setRotationEnabled(0, false);  // only Yaw: each box follows its own flag
    m.settings().editPose([&](PoseSettings& s) { s.scale[1] = 2.5f; });
    m.settings().setOffset(2, -7.25);
    m.settings().setOffsetTranslationMode(2);
    m.settings().setScaleUpdatesOffset(false);
    m.settings().setSmoothRotation(false);
    m.settings().editPose([&](PoseSettings& s) { s.rotationSmoothing = 3.4f; });
    m.settings().editPose([&](PoseSettings& s) { s.translationSmoothing = 0.6f; });
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    m.settings().setVerbose(
        true);  // the verbose and timing boxes start unchecked whatever the Mediator holds
    m.settings().setEulerOrder(21);
    m.settings().setSampleRate(59.94);
    m.settings().setDeadZone(250);
    m.settings().setLatencyCompensation(SessionSettings::kCompensationAuto);

    EXPECT_EQ(widget<QLineEdit>("serverAddressEdit")->text(), "10.1.2.3");
    EXPECT_TRUE(widget<QCheckBox>("enableXCheck")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("enableYawCheck")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("enableRollCheck")->isChecked());
    EXPECT_EQ(widget<QDoubleSpinBox>("scaleXSpinBox")->value(), 1.0);
    EXPECT_EQ(widget<QDoubleSpinBox>("scaleYSpinBox")->value(), 2.5);
    EXPECT_EQ(widget<QDoubleSpinBox>("offsetZSpinBox")->value(), -7.25);
    auto* mode = widget<QComboBox>("offsetTranslationModeCombo");
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->itemText(0), "Global");
    EXPECT_EQ(mode->itemText(1), "Local");
    EXPECT_EQ(mode->itemText(2), "Local On Start");
    EXPECT_EQ(mode->currentIndex(), 2);
    EXPECT_FALSE(widget<QCheckBox>("scaleUpdatesOffsetCheck")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("smoothRotationCheck")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("smoothTranslationCheck")->isChecked());
    EXPECT_EQ(widget<QDoubleSpinBox>("smoothRotationSpinBox")->value(), 3.4);
    EXPECT_EQ(widget<QDoubleSpinBox>("smoothTranslationSpinBox")->value(), 0.6);
    EXPECT_TRUE(widget<QCheckBox>("UseMocapChannelsCheck")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("VerboseCheck")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("timingCheck")->isChecked());
    EXPECT_EQ(widget<QLineEdit>("eulerEdit")->text(), "21");
    // 59.94 is shown with one decimal.
    EXPECT_EQ(widget<QLineEdit>("sampleRateEdit")->text(), "59.9");
    EXPECT_EQ(widget<QLineEdit>("deadZoneEdit")->text(), "250");
    EXPECT_EQ(widget<QSpinBox>("latencyCompensationSpinBox")->text(), "auto");

    // Showing the values ran no slot: the Mediator is as it was.
    EXPECT_FLOAT_EQ(m.settings().pose().rotationSmoothing, 3.4f);
    EXPECT_TRUE(m.settings().verbose());
    EXPECT_EQ(m.settings().actions().offsetTranslationMode, 2);
}

TEST_F(DialogLayoutTest, DefaultsShowAsTheMediatorHoldsThem) {
    // Values of a Mediator whose settings file was empty.
    EXPECT_EQ(widget<QLineEdit>("serverAddressEdit")->text(), "127.0.0.1");
    EXPECT_EQ(widget<QLineEdit>("sampleRateEdit")->text(), "100.0");
    EXPECT_EQ(widget<QLineEdit>("eulerEdit")->text(), "6");
    EXPECT_EQ(widget<QLineEdit>("deadZoneEdit")->text(), "100");
    EXPECT_EQ(widget<QComboBox>("offsetTranslationModeCombo")->currentIndex(), 1);
    EXPECT_TRUE(widget<QCheckBox>("scaleUpdatesOffsetCheck")->isChecked());
    EXPECT_EQ(widget<QDoubleSpinBox>("smoothTranslationSpinBox")->value(), 2.0);
    EXPECT_EQ(widget<QSpinBox>("latencyCompensationSpinBox")->value(), 0);  // off
}

TEST_F(DialogLayoutTest, DiagnosticsShowOnlyWithTheMarkerFile) {
    EXPECT_TRUE(widget<QGroupBox>("DiagnosticsGroupBox")->isHidden());
    // The next lookup rebuilds the dialog after the marker file exists.
    delete &dialog();

    // The file's content does not matter, only its presence in the install folder.
    std::ofstream(installDir() + "debug.txt") << "\n";
    EXPECT_FALSE(widget<QGroupBox>("DiagnosticsGroupBox")->isHidden());
}

TEST_F(DialogLayoutTest, AcceptAndEnterLeaveThePanelOpen) {
    // accept() leaves the panel visible, and result() stays 0, the value QDialog uses for
    // Rejected.
    dialog().show();
    dialog().accept();
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().result(), 0);
}

}  // namespace
