/*
 * The plugin's main dialog shows the Mediator's settings in the form and connects each widget's
 * signal to a slot that writes the change back. It also drives the connection, live, recording,
 * camera and rigid-body controls. The controller tab is built from a copy of the current profile's
 * controller maps, with one collapsible section and table per map, and the shared
 * ActionTableDelegate writes table edits back to the live profile. A repeating timer shows live
 * state, latency and new takes on every tick. Taking PanelNotice flags there triggers camera,
 * controller-value and transform refreshes while live. The constructor shows the values before
 * connecting any signals and creates the delegate before building the tables.
 */
#include "ui/OrraDialog.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <limits>
#include <list>

#include "controllers/ControllerProfile.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Folders.h"
#include "ui/ActionTableDelegate.h"
#include "ui/ControllerStartup.h"
#include "ui/GetProfileNameDialog.h"
#include "ui/LocalAddress.h"
#include "ui/MyFilter.h"
#include "ui/ProfileNameCheck.h"
#include "ui/TakesTab.h"
#include "ui/TextRoom.h"
#include "ui_OrraDialog.h"

// Outside any namespace: the resource initializer is declared at global scope, and a static
// archive would otherwise leave the images out of the program.
static void initOrraDialogResources() {
    // Registers the compiled resource named OrraDialog; the constructor calls this before setupUi
    // so the form's images are available when its widgets load.
    Q_INIT_RESOURCE(OrraDialog);
}

namespace {

// Placeholder at index 0 of the camera and rigid-body combos. Choosing it in the camera combo
// selects no camera, handed on as an empty name.
constexpr const char* kNotSet = "<Not Set>";
// Pixel height of every controller table row, and the base of all section heights. For example, 5
// rows give a table minimum of 16*5+30 = 110 and a frame minimum of 16*5+38 = 118.
constexpr int kRowHeight = 16;

// stateChanged delivers a Qt::CheckState as an int; PartiallyChecked counts as unchecked.
bool isChecked(int state) {
    return state == Qt::Checked;
}

QString fromLatin1(const std::string& text) {
    // The explicit size keeps the whole string, including any embedded NUL, rather than stopping
    // at the first one.
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

std::string toLatin1(const QString& text) {
    // Qt turns characters that Latin-1 cannot hold into '?', so such a name reaches the Mediator
    // altered.
    return text.toLatin1().toStdString();
}

// The action name an input's Action cell shows; empty for an id outside the name tables (a
// profile file may hold any number).
QString actionName(const OrraInputMap& input) {
    // Type 0 reads the axis table; any other type reads the button table.
    const char* name = input.Type != 0 ? ControllerService::buttonActionName(input.ActionID)
                                       : ControllerService::axisActionName(input.ActionID);
    return name != nullptr ? QString::fromLatin1(name) : QString();
}

}  // namespace

// Binds the dialog to the process-wide Mediator.
OrraDialog::OrraDialog(QWidget* parent) : OrraDialog(Mediator::instance(), parent) {}

OrraDialog::OrraDialog(Mediator& mediator, QWidget* parent)
    : QDialog(parent),
      mediator_(mediator),
      ui_(std::make_unique<Ui::OrraDialog>()),
      filter_(std::make_unique<MyFilter>()),
      localAddressLookup_(&getLocalAddress) {
    // Must run before setupUi, because the form's widgets load their images while they are built.
    initOrraDialogResources();
    ui_->setupUi(this);
    // Qt deletes the dialog when it is closed, which runs the destructor; a pointer to a closed
    // dialog must not be used again.
    setAttribute(Qt::WA_DeleteOnClose);
    // The form's fixed places suit the host's font on its home platform; the font here may be
    // wider.
    makeRoomForTexts(ui_->groupBox);
    makeRoomForTexts(ui_->tabSettings);
    makeRoomForTexts(ui_->DiagnosticsGroupBox);

    // Before the connections, so that showing the values runs no slot.
    showMediatorValues();
    connectSignals();

    // A mouse press on the combo reaches MyFilter, which finds this dialog as the combo's
    // grandparent and refills the camera list.
    ui_->mayaCameraCombo->installEventFilter(filter_.get());
    ui_->mayaCameraCombo->setCurrentIndex(0);

    // The delegate must exist before buildControllerTab installs it on every table. It has no Qt
    // parent; the unique_ptr owns it.
    delegate_ = std::make_unique<ActionTableDelegate>(mediator_);
    // The container has no parent until setWidget; the scroll area then holds it, and the
    // destructor deletes it explicitly.
    controllerContainer_ = new QFrame;
    controllerLayout_ = new QVBoxLayout(controllerContainer_);
    controllerLayout_->setContentsMargins(0, 0, 0, 0);
    controllerLayout_->setSpacing(0);
    controllerLayout_->setAlignment(Qt::AlignTop);
    ui_->controllerScrollArea->setWidget(controllerContainer_);  // deletes the form's placeholder
    buildControllerTab();
    // The tab has no parent when created; addTab reparents it to the tab widget.
    takesTab_ = new TakesTab(mediator_);
    ui_->tabWidget->addTab(takesTab_, "Takes");  // after "Controller"
    // Index restored by profileComboChanged when a chosen profile fails to load.
    previousProfileIndex_ = 0;
    refreshProfileCombo();

    refreshTimer_ = new QTimer(this);
    // A string-based connection: MyTimerUpdate is looked up as a slot at run time, and a mismatch
    // only logs a warning.
    connect(refreshTimer_, SIGNAL(timeout()), this, SLOT(MyTimerUpdate()));
    // QTimer reads the interval's count as milliseconds.
    refreshTimer_->start(static_cast<int>(kRefreshInterval.count()));

    const QString marker = QString::fromLocal8Bit(installFolder) + QStringLiteral("debug.txt");
    QFile markerFile(marker);
    // The Diagnostics group is visible only when debug.txt in the install folder opens for
    // reading; the file closes when markerFile leaves scope.
    ui_->DiagnosticsGroupBox->setVisible(markerFile.open(QIODevice::ReadOnly));
}

OrraDialog::~OrraDialog() {
    // The tables refer to the delegate: they go first.
    sections_.clear();
    // Deleting the container deletes every section frame along with its table while delegate_
    // still exists, since members are destroyed only after this body.
    delete controllerContainer_;
}

// An empty override: Enter on the default button, or any accept() call, does not close the dialog.
void OrraDialog::accept() {}

void OrraDialog::setLocalAddressLookup(LocalAddressLookup lookup) {
    // A null lookup restores getLocalAddress, so connectButtonPressed always has a function to
    // call.
    localAddressLookup_ = lookup != nullptr ? lookup : &getLocalAddress;
}

void OrraDialog::showMediatorValues() {
    const Mediator& m = mediator_;
    ui_->serverAddressEdit->setText(fromLatin1(m.settings().serverAddress()));
    ui_->enableXCheck->setChecked(m.settings().pose().enableX);
    ui_->enableYCheck->setChecked(m.settings().pose().enableY);
    ui_->enableZCheck->setChecked(m.settings().pose().enableZ);
    ui_->enableYawCheck->setChecked(m.settings().pose().enableYaw);
    ui_->enablePitchCheck->setChecked(m.settings().pose().enablePitch);
    ui_->enableRollCheck->setChecked(m.settings().pose().enableRoll);
    ui_->scaleXSpinBox->setValue(m.settings().scale()[0]);
    ui_->scaleYSpinBox->setValue(m.settings().scale()[1]);
    ui_->scaleZSpinBox->setValue(m.settings().scale()[2]);
    ui_->offsetXSpinBox->setValue(m.settings().offset()[0]);
    ui_->offsetYSpinBox->setValue(m.settings().offset()[1]);
    ui_->offsetZSpinBox->setValue(m.settings().offset()[2]);
    // The three modes are inserted at indexes 0 to 2. The combo index is the mode number read from
    // and written to the settings, so this order must stay. Because insertion happens here, the
    // method suits a single call.
    ui_->offsetTranslationModeCombo->insertItem(0, QStringLiteral("Global"));
    ui_->offsetTranslationModeCombo->insertItem(1, QStringLiteral("Local"));
    ui_->offsetTranslationModeCombo->insertItem(2, QStringLiteral("Local On Start"));
    ui_->offsetTranslationModeCombo->setCurrentIndex(m.settings().actions().offsetTranslationMode);
    ui_->scaleUpdatesOffsetCheck->setChecked(m.settings().actions().scaleUpdatesOffset);
    ui_->smoothRotationCheck->setChecked(m.settings().pose().smoothRotation);
    ui_->smoothRotationSpinBox->setValue(m.settings().pose().rotationSmoothing);
    ui_->smoothTranslationCheck->setChecked(m.settings().pose().smoothTranslation);
    ui_->smoothTranslationSpinBox->setValue(m.settings().pose().translationSmoothing);
    ui_->UseMocapChannelsCheck->setChecked(m.liveMode().usesMocapChannels());
    // The Euler order is shown as an integer and the sample rate with one decimal, for example
    // "100.0".
    ui_->eulerEdit->setText(QString::asprintf("%d", m.settings().eulerOrder()));
    ui_->sampleRateEdit->setText(QString::asprintf("%3.1f", m.settings().pose().sampleRate));
    ui_->deadZoneEdit->setText(QString::asprintf("%d", m.settings().actions().deadZone));
    ui_->latencyCompensationSpinBox->setValue(m.settings().latencyCompensation());
}

void OrraDialog::connectSignals() {
    const Ui::OrraDialog& f = *ui_;
    // pressed does the work and runs before the button toggles. clicked runs after the toggle and
    // sets the check state to the real connection state.
    connect(f.connectButton, SIGNAL(clicked(bool)), this, SLOT(connectButtonClicked(bool)));
    connect(f.connectButton, SIGNAL(pressed()), this, SLOT(connectButtonPressed()));
    connect(f.liveButton, SIGNAL(clicked(bool)), this, SLOT(liveButtonClicked(bool)));
    connect(f.recordingButton, SIGNAL(clicked(bool)), this, SLOT(recordButtonClicked(bool)));
    // activated fires only on a user's choice, not on setCurrentIndex, so the refresh functions
    // can refill these combos without switching camera or rigid body.
    connect(f.mayaCameraCombo, SIGNAL(activated(int)), this, SLOT(mayaCameraComboChanged(int)));
    connect(f.rigidBodyCombo, SIGNAL(activated(int)), this, SLOT(rigidBodyComboChanged(int)));
    // stateChanged and valueChanged also fire on programmatic changes; MyTimerUpdate relies on
    // this to hand rounded spin-box values back to the Mediator.
    connect(f.enableXCheck, SIGNAL(stateChanged(int)), this, SLOT(enableXCheckChanged(int)));
    connect(f.enableYCheck, SIGNAL(stateChanged(int)), this, SLOT(enableYCheckChanged(int)));
    connect(f.enableZCheck, SIGNAL(stateChanged(int)), this, SLOT(enableZCheckChanged(int)));
    connect(f.enableYawCheck, SIGNAL(stateChanged(int)), this, SLOT(enableYawCheckChanged(int)));
    connect(f.enablePitchCheck, SIGNAL(stateChanged(int)), this,
            SLOT(enablePitchCheckChanged(int)));
    connect(f.enableRollCheck, SIGNAL(stateChanged(int)), this, SLOT(enableRollCheckChanged(int)));
    connect(f.scaleXSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(scaleXSpinBoxChanged(double)));
    connect(f.scaleYSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(scaleYSpinBoxChanged(double)));
    connect(f.scaleZSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(scaleZSpinBoxChanged(double)));
    connect(f.offsetXSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(offsetXSpinBoxChanged(double)));
    connect(f.offsetYSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(offsetYSpinBoxChanged(double)));
    connect(f.offsetZSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(offsetZSpinBoxChanged(double)));
    connect(f.offsetTranslationModeCombo, SIGNAL(activated(int)), this,
            SLOT(offsetTranslationModeComboChanged(int)));
    connect(f.scaleUpdatesOffsetCheck, SIGNAL(stateChanged(int)), this,
            SLOT(scaleUpdatesOffsetCheckChanged(int)));
    connect(f.smoothTranslationSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(smoothTranslationSpinBoxChanged(double)));
    connect(f.smoothTranslationCheck, SIGNAL(stateChanged(int)), this,
            SLOT(smoothTranslationCheckChanged(int)));
    connect(f.smoothRotationSpinBox, SIGNAL(valueChanged(double)), this,
            SLOT(smoothRotationSpinBoxChanged(double)));
    connect(f.smoothRotationCheck, SIGNAL(stateChanged(int)), this,
            SLOT(smoothRotationCheckChanged(int)));
    connect(f.latencyCompensationSpinBox, SIGNAL(valueChanged(int)), this,
            SLOT(latencyCompensationSpinBoxChanged(int)));
    connect(f.profileCombo, SIGNAL(activated(int)), this, SLOT(profileComboChanged(int)));
    connect(f.saveProfileButton, SIGNAL(clicked(bool)), this, SLOT(saveProfileClicked(bool)));
    connect(f.newProfileButton, SIGNAL(clicked(bool)), this, SLOT(newProfileClicked(bool)));
    connect(f.detectControllersButton, SIGNAL(clicked(bool)), this,
            SLOT(detectControllersClicked(bool)));
    // editingFinished fires on Enter or when the field loses focus, so each text is read once per
    // edit rather than on every keystroke.
    connect(f.eulerEdit, SIGNAL(editingFinished()), this, SLOT(editEulerEditingFinished()));
    connect(f.sampleRateEdit, SIGNAL(editingFinished()), this,
            SLOT(editSampleRateEditingFinished()));
    connect(f.deadZoneEdit, SIGNAL(editingFinished()), this, SLOT(editDeadZoneEditingFinished()));
    connect(f.UseMocapChannelsCheck, SIGNAL(stateChanged(int)), this,
            SLOT(UseMocapChannelsCheckChanged(int)));
    connect(f.VerboseCheck, SIGNAL(stateChanged(int)), this, SLOT(VerboseCheckChanged(int)));
    connect(f.timingCheck, SIGNAL(stateChanged(int)), this, SLOT(TimingCheckChanged(int)));
    // TabChanged ignores the index and recomputes section heights and column widths, which depend
    // on the tables' current widths.
    connect(f.tabWidget, SIGNAL(currentChanged(int)), this, SLOT(TabChanged(int)));
}

void OrraDialog::refreshLists() {
    refreshMayaCameraCombo();
    refreshProfileCombo();
    refreshRigidBodyCombo();
}

void OrraDialog::showMessage(const QString& text) {
    // The text goes to the host's info line as Latin-1.
    MGlobal::displayInfo(MString(text.toLatin1().constData()));
}

// ---- Connection group ----------------------------------------------------------------------

void OrraDialog::connectButtonPressed() {
    // Read before the toggle, so checked means the connection is up and this press disconnects.
    if (ui_->connectButton->isChecked()) {
        // Live is left before the connection is dropped.
        liveButtonClicked(false);
        mediator_.disconnect();
        showMessage(QStringLiteral("Not Connected."));
    } else {
        // The Unicast radio button selects connection type 1; otherwise type 0 is used.
        const int connectionType = ui_->UnicastRadioButton->isChecked() ? 1 : 0;
        const std::string server = toLatin1(ui_->serverAddressEdit->text());
        // Loopback needs no look-up of the computer's own name (which may not resolve).
        const std::string local = server == "127.0.0.1" ? server : localAddressLookup_();
        // A nonzero code is reported and returns early: the server address is not stored and the
        // lists are not refreshed.
        const int code = mediator_.connect(server, local, connectionType);
        if (code != 0) {
            showMessage(QStringLiteral("Error Connecting : %1").arg(code));
            return;
        }
        showMessage(QStringLiteral("Connected : %1")
                        .arg(fromLatin1(mediator_.tracking().snapshot().application)));
        // Only a successful connect persists the address.
        mediator_.settings().setServerAddress(server);
    }
    // Runs after a disconnect and after a successful connect, so both lists match the new tracking
    // state.
    refreshRigidBodyCombo();
    refreshMayaCameraCombo();
}

void OrraDialog::connectButtonClicked(bool /*bValue*/) {
    // The button shows the real connection state, whatever the click toggled it to.
    if (mediator_.isConnected()) {
        ui_->connectButton->setChecked(true);
    } else {
        ui_->connectButton->setChecked(false);
        // Without a connection the live button is unchecked too.
        ui_->liveButton->setChecked(false);
    }
}

void OrraDialog::liveButtonClicked(bool bValue) {
    LiveMode& live = mediator_.liveMode();
    if (bValue) {
        // With mocap channels the capture server is started and the timer finishes going live
        // once it listens; the button shows the state meanwhile.
        if (live.goLive() != 0) {
            // A failed start unchecks the button; showLiveState below then shows the real state.
            ui_->liveButton->setChecked(false);
        }
        showLiveState();
        return;
    }
    // Captured before leaveLive, which changes the state this reads.
    const bool wasServing = live.usesMocapChannels() && live.state() != LiveMode::State::Off;
    if (live.leaveLive() != 0) {
        ui_->liveButton->setChecked(false);
    }
    if (wasServing) {
        // Stopping the server ends a device take in the host; the timer no longer shows the
        // record state once live is off, so the button is put right here.
        ui_->recordingButton->setChecked(recordingInProgress());
    }
    showLiveState();
}

void OrraDialog::showLiveState() {
    const LiveMode::State state = mediator_.liveMode().state();
    // Starting and Live both count as checked. The text is "Starting" only while starting and
    // "Live" otherwise, including when off.
    const bool checked = state != LiveMode::State::Off;
    // This runs on every timer tick, so the check state and text are set only when they differ.
    if (ui_->liveButton->isChecked() != checked) {
        ui_->liveButton->setChecked(checked);
    }
    const QString text =
        state == LiveMode::State::Starting ? QStringLiteral("Starting") : QStringLiteral("Live");
    if (ui_->liveButton->text() != text) {
        ui_->liveButton->setText(text);
    }
}

void OrraDialog::recordButtonClicked(bool bValue) {
    if (bValue) {
        // A nonzero code means the recording did not start; the button is unchecked to match.
        const int code = mediator_.startRecording();
        if (code != 0) {
            showMessage(QStringLiteral("[Orra Dialog] Record start error : %1").arg(code));
            ui_->recordingButton->setChecked(false);
        } else {
            showMessage(QStringLiteral("[Orra Dialog] Record started."));
        }
        return;
    }
    const int code = mediator_.stopRecording();
    if (code != 0) {
        showMessage(
            QStringLiteral("[Orra Dialog] Error stopping recording [errCode=%1]").arg(code));
        // A failed stop also unchecks the button; while live, MyTimerUpdate later sets it from
        // recordingInProgress.
        ui_->recordingButton->setChecked(false);
    } else {
        showMessage(QStringLiteral("[Orra Dialog] Recording stopped."));
    }
}

void OrraDialog::mayaCameraComboChanged(int /*iValue*/) {
    // Choosing kNotSet passes an empty name, which switches to no camera.
    const std::string name = toLatin1(ui_->mayaCameraCombo->currentText());
    // The list comes from the scene: a camera deleted since keeps the previous selection, and
    // the list is refilled on the next click. A camera whose channels cannot be attached stays
    // still, which shows.
    (void)mediator_.liveMode().switchCamera(name == kNotSet ? std::string() : name);
}

void OrraDialog::rigidBodyComboChanged(int /*iValue*/) {
    const std::string name = toLatin1(ui_->rigidBodyCombo->currentText());
    // A negative id falls back to 0, the PoseSettings default.
    const int32_t id = mediator_.tracking().rigidBodyId(name);
    mediator_.liveMode().switchRigidBody(id >= 0 ? id : 0);
    // Switching may change the live state, so the button is brought up to date.
    showLiveState();
}

void OrraDialog::refreshRigidBodyCombo() {
    QComboBox* combo = ui_->rigidBodyCombo;
    combo->clear();
    combo->insertItem(0, QString::fromLatin1(kNotSet));
    int selection = 0;
    int index = 1;
    // When several names map to the id in the settings, the last one is selected. When none
    // matches, the placeholder stays selected.
    for (const std::string& name : mediator_.tracking().rigidBodyNames()) {
        combo->insertItem(index, fromLatin1(name));
        if (mediator_.tracking().rigidBodyId(name) == mediator_.settings().pose().rigidBodyId) {
            selection = index;
        }
        ++index;
    }
    combo->setCurrentIndex(selection);
}

void OrraDialog::refreshMayaCameraCombo() {
    // The scene is queried first, so cameraNames lists the current scene's cameras.
    mediator_.refreshCameraList();
    QComboBox* combo = ui_->mayaCameraCombo;
    combo->clear();
    combo->insertItem(0, QString::fromLatin1(kNotSet));
    int selection = 0;
    int index = 1;
    for (const std::string& name : mediator_.cameraNames()) {
        combo->insertItem(index, fromLatin1(name));
        // Only the first matching name is selected; with no current camera, the placeholder stays
        // selected.
        if (selection == 0 && mediator_.hasCamera() && name == mediator_.cameraName()) {
            selection = index;
        }
        ++index;
    }
    combo->setCurrentIndex(selection);
}

// ---- Settings tab ----------------------------------------------------------------------------
// Each slot is one write into the Mediator (or one call where the write has side effects).

void OrraDialog::enableXCheckChanged(int state) {
    // Axis indexes 0, 1 and 2 are X, Y and Z.
    mediator_.settings().setPositionEnabled(0, isChecked(state));
}

void OrraDialog::enableYCheckChanged(int state) {
    mediator_.settings().setPositionEnabled(1, isChecked(state));
}

void OrraDialog::enableZCheckChanged(int state) {
    mediator_.settings().setPositionEnabled(2, isChecked(state));
}

void OrraDialog::enableYawCheckChanged(int state) {
    // Rotation indexes 0, 1 and 2 are yaw, pitch and roll.
    mediator_.settings().setRotationEnabled(0, isChecked(state));
}

void OrraDialog::enablePitchCheckChanged(int state) {
    mediator_.settings().setRotationEnabled(1, isChecked(state));
}

void OrraDialog::enableRollCheckChanged(int state) {
    mediator_.settings().setRotationEnabled(2, isChecked(state));
}

void OrraDialog::scaleXSpinBoxChanged(double value) {
    // All three components are written back so the other two axes keep their current values.
    std::array<float, 3> s = mediator_.settings().scale();
    mediator_.settings().setScale(static_cast<float>(value), s[1], s[2]);
}

void OrraDialog::scaleYSpinBoxChanged(double value) {
    std::array<float, 3> s = mediator_.settings().scale();
    mediator_.settings().setScale(s[0], static_cast<float>(value), s[2]);
}

void OrraDialog::scaleZSpinBoxChanged(double value) {
    std::array<float, 3> s = mediator_.settings().scale();
    mediator_.settings().setScale(s[0], s[1], static_cast<float>(value));
}

// Offsets are set one axis at a time.
void OrraDialog::offsetXSpinBoxChanged(double value) {
    mediator_.settings().setOffset(0, value);
}

void OrraDialog::offsetYSpinBoxChanged(double value) {
    mediator_.settings().setOffset(1, value);
}

void OrraDialog::offsetZSpinBoxChanged(double value) {
    mediator_.settings().setOffset(2, value);
}

void OrraDialog::offsetTranslationModeComboChanged(int iValue) {
    mediator_.settings().setOffsetTranslationMode(iValue);
}

void OrraDialog::scaleUpdatesOffsetCheckChanged(int state) {
    mediator_.settings().setScaleUpdatesOffset(isChecked(state));
}

void OrraDialog::smoothTranslationCheckChanged(int state) {
    mediator_.settings().setSmoothTranslation(isChecked(state));
}

void OrraDialog::smoothTranslationSpinBoxChanged(double value) {
    mediator_.settings().setTranslationSmoothing(static_cast<float>(value));
}

void OrraDialog::smoothRotationCheckChanged(int state) {
    mediator_.settings().setSmoothRotation(isChecked(state));
}

void OrraDialog::smoothRotationSpinBoxChanged(double value) {
    mediator_.settings().setRotationSmoothing(static_cast<float>(value));
}

void OrraDialog::latencyCompensationSpinBoxChanged(int value) {
    mediator_.settings().setLatencyCompensation(value);
}

void OrraDialog::showLatency() {
    // The summary is taken at the current time.
    const LatencySummary s = mediator_.latency().summary(LatencyMonitor::now());
    // Shows "Latency unknown" unless samples are known and live is on. For example, it shows
    // "Latency 12.3 ms, p99 20.0 ms".
    ui_->latencyLabel->setText(
        s.known && mediator_.liveMode().isLive()
            ? QString::asprintf("Latency %.1f ms, p99 %.1f ms", s.lastTotalMs, s.total.p99Ms)
            : QStringLiteral("Latency unknown"));
}

void OrraDialog::UseMocapChannelsCheckChanged(int state) {
    // The live mode in effect decides what leaving live tears down, and the host callbacks and
    // the capture server must never both move the camera: the switch waits until live is left
    // and the capture server has stopped.
    if (!mediator_.liveMode().setUseMocapChannels(isChecked(state))) {
        showMessage(QStringLiteral("[Orra Dialog] Leave Live before changing Use Mocap Channels."));
        // The blocker keeps the restored check state from running this slot again.
        const QSignalBlocker blocker(ui_->UseMocapChannelsCheck);
        ui_->UseMocapChannelsCheck->setChecked(mediator_.liveMode().usesMocapChannels());
    }
}

void OrraDialog::VerboseCheckChanged(int state) {
    mediator_.settings().setVerbose(isChecked(state));
}

void OrraDialog::TimingCheckChanged(int state) {
    mediator_.settings().setTiming(isChecked(state));
}

void OrraDialog::editSampleRateEditingFinished() {
    bool ok = false;
    // ok is false for text that is not a number. Text Qt parses as infinity or NaN is caught by
    // the isfinite test below.
    const double rate = ui_->sampleRateEdit->text().toDouble(&ok);
    // A rate of 0 (or less, or not a number) would stop the camera for good and bake a frozen
    // take: keep the rate in effect and show it again.
    if (!ok || !std::isfinite(rate) || rate <= 0.0) {
        showMessage(QStringLiteral("[Orra Dialog] Sample rate must be a positive number; keeping "
                                   "%1.")
                        .arg(QString::asprintf("%3.1f", mediator_.settings().pose().sampleRate)));
        ui_->sampleRateEdit->setText(
            QString::asprintf("%3.1f", mediator_.settings().pose().sampleRate));
        return;
    }
    mediator_.settings().setSampleRate(rate);
}

void OrraDialog::editDeadZoneEditingFinished() {
    // Truncation is toward zero: "2.9" gives 2 and "-2.9" gives -2. "1e10" does not fit in int32,
    // so it sets 0.
    const double value = ui_->deadZoneEdit->text().toDouble();  // 0 when not a number
    const double whole = std::trunc(value);
    // Converting a value outside int32 would be undefined: such a text counts as not a number.
    const bool fits = std::isfinite(whole) && whole >= std::numeric_limits<int32_t>::min() &&
                      whole <= std::numeric_limits<int32_t>::max();
    mediator_.settings().setDeadZone(fits ? static_cast<int32_t>(whole) : 0);
}

void OrraDialog::editEulerEditingFinished() {
    // 0 when the text is not a whole number in the int32 range.
    mediator_.settings().setEulerOrder(ui_->eulerEdit->text().toInt(nullptr, 10));
}

// ---- Controller tab --------------------------------------------------------------------------

std::string OrraDialog::profilePath(const std::string& name) const {
    // For example, "Studio" maps to profilesFolder + "Studio.xml", so profilesFolder must end with
    // a separator.
    return std::string(profilesFolder) + name + ".xml";
}

void OrraDialog::buildControllerTab() {
    for (ControllerSection& section : sections_) {
        // Deleting a frame deletes its button, table and grid; the raw pointers in sections_ are
        // dropped right after.
        delete section.frame;
    }
    sections_.clear();

    std::list<OrraControllerMap> maps;
    {
        // The maps are copied under the lock and the widgets are built outside it, so profile
        // users on other threads are not held up while the tables are made.
        const auto profileLock = mediator_.controllers().lockProfile();
        if (mediator_.controllers().profile()) {
            maps = mediator_.controllers().profile()->ControllerMaps;
        }
    }
    // Stored in each Action and Parameter cell as Qt::UserRole + 1 so the delegate finds the live
    // input. It stays correct only while the profile keeps its maps in the same order.
    int mapIndex = 0;
    for (const OrraControllerMap& map : maps) {
        ControllerSection section;
        section.frame = new QFrame;
        controllerLayout_->addWidget(section.frame);
        controllerLayout_->setAlignment(section.frame, Qt::AlignTop);

        section.grid = new QGridLayout(section.frame);
        section.grid->setAlignment(Qt::AlignTop);
        section.grid->setContentsMargins(0, 0, 0, 0);
        section.grid->setSpacing(0);
        // The button spans both columns of row 0 and the table sits in row 1, column 1, so the
        // 20-pixel column 0 indents the table.
        section.grid->setColumnMinimumWidth(0, 20);
        section.frame->show();
        section.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        section.button = new QToolButton;
        section.button->setMinimumSize(60, 22);
        section.grid->addWidget(section.button, 0, 0, 1, 2, Qt::AlignTop);
        section.button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        section.button->show();
        section.button->setText(fromLatin1(map.Name));
        section.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        section.button->setAutoRaise(true);
        // DownArrow marks an expanded section; TabChanged and controllerButtonClicked read and
        // flip it.
        section.button->setArrowType(Qt::DownArrow);
        // All section buttons share one slot, which finds its button through sender().
        connect(section.button, SIGNAL(clicked(bool)), this, SLOT(controllerButtonClicked(bool)));

        const int rows = static_cast<int>(map.InputMaps.size());
        section.table = new QTableWidget;
        section.grid->addWidget(section.table, 1, 1, Qt::AlignTop);
        section.table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        section.table->show();
        // One delegate serves every table; the dialog keeps ownership of it.
        section.table->setItemDelegate(delegate_.get());
        section.table->setColumnCount(4);
        section.table->setRowCount(rows);
        section.table->setMinimumHeight(kRowHeight * rows + 30);

        QHeaderView* header = section.table->horizontalHeader();
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        header->setSectionResizeMode(2, QHeaderView::Stretch);
        header->setSectionResizeMode(3, QHeaderView::Fixed);
        header->setDefaultSectionSize(20);
        section.table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Action"),
                                                  QStringLiteral("Parameter(s)"),
                                                  QStringLiteral("Value")});
        // The labels are set but the header is hidden; the column order is the delegate's Column
        // enum.
        header->hide();
        section.table->verticalHeader()->setDefaultSectionSize(kRowHeight);
        section.table->verticalHeader()->hide();
        section.table->setAlternatingRowColors(true);
        section.table->setSelectionMode(QAbstractItemView::SingleSelection);
        // Any trigger, including a single click, opens the delegate's editor on an editable cell.
        section.table->setEditTriggers(QAbstractItemView::AllEditTriggers);

        int row = 0;
        for (const OrraInputMap& input : map.InputMaps) {
            auto* name = new QTableWidgetItem(fromLatin1(input.Name));
            name->setData(Qt::UserRole, input.Type);
            // With only Qt::ItemIsEnabled set, the Name cell can be neither edited nor selected.
            name->setFlags(Qt::ItemIsEnabled);
            auto* action = new QTableWidgetItem(actionName(input));
            // The type chooses which name list createEditor offers, and the map index lets
            // setModelData find the input.
            action->setData(Qt::UserRole, input.Type);
            action->setData(Qt::UserRole + 1, mapIndex);
            auto* param = new QTableWidgetItem(fromLatin1(input.Param));
            param->setData(Qt::UserRole + 1, mapIndex);
            // Shows "0" until updateControllerValues writes the input's CurrentValue.
            auto* value = new QTableWidgetItem(QStringLiteral("0"));
            value->setFlags(Qt::ItemIsEnabled);
            section.table->setItem(row, ActionTableDelegate::kNameColumn, name);
            section.table->setItem(row, ActionTableDelegate::kActionColumn, action);
            section.table->setItem(row, ActionTableDelegate::kParamColumn, param);
            section.table->setItem(row, ActionTableDelegate::kValueColumn, value);
            ++row;
        }
        // A starting height; TabChanged recomputes it right after from the expanded state.
        section.frame->setMinimumHeight(kRowHeight * rows + 38);
        sections_.push_back(section);
        ++mapIndex;
    }
    // Sets the heights and column widths of the new sections.
    TabChanged();
}

void OrraDialog::TabChanged(int /*iNewIndex*/) {
    int total = 0;
    for (ControllerSection& section : sections_) {
        const int rows = section.table->rowCount();
        int h = 0;
        // A collapsed section's table is hidden and counts h = 0. For example, an expanded section
        // with 5 rows gives h = 100, a frame minimum of 137 and adds 141 to the total.
        if (section.button->arrowType() == Qt::DownArrow) {
            section.table->show();
            h = kRowHeight * rows + 20;
        } else {
            section.table->hide();
        }
        // The columns take 20, 30 and 40 percent, and Value takes the rest. For example, width 400
        // gives 80, 120, 160 and 40.
        const int w = section.table->width();
        const double width = static_cast<float>(w);
        const int c0 = static_cast<int>(0.2 * width);
        const int c1 = static_cast<int>(0.3 * width);
        const int c2 = static_cast<int>(0.4 * width);
        section.table->setColumnWidth(0, c0);
        section.table->setColumnWidth(1, c1);
        section.table->setColumnWidth(2, c2);
        section.table->setColumnWidth(3, w - c0 - c1 - c2);
        section.frame->setMinimumHeight(h + 37);
        total += h + 41;
    }
    controllerContainer_->setMinimumHeight(total);
}

void OrraDialog::controllerButtonClicked(bool /*checked*/) {
    auto* button = qobject_cast<QToolButton*>(sender());
    if (button == nullptr) {
        return;
    }
    // RightArrow becomes DownArrow; any other arrow becomes RightArrow.
    button->setArrowType(button->arrowType() == Qt::RightArrow ? Qt::DownArrow : Qt::RightArrow);
    TabChanged();
}

void OrraDialog::updateControllerValues() {
    std::list<OrraControllerMap> maps;
    bool paramsChanged = false;
    bool actionsChanged = false;
    {
        const auto profileLock = mediator_.controllers().lockProfile();
        // With no profile, returns before any flag is taken, so the flags stay raised for a later
        // tick.
        if (!mediator_.controllers().profile()) {
            return;
        }
        // Taken before the values are read: a flag raised while they are shown stays raised for
        // the next tick, so no change is missed.
        paramsChanged = mediator_.controllers().take(PanelNotice::ParamsChanged);
        actionsChanged = mediator_.controllers().take(PanelNotice::ActionsChanged);
        // The maps are copied, so the cells are written outside the lock.
        maps = mediator_.controllers().profile()->ControllerMaps;
    }
    std::size_t sectionIndex = 0;
    for (const OrraControllerMap& map : maps) {
        // Sections and maps are paired by position; the loop stops at the shorter list, and the
        // rows do the same below.
        if (sectionIndex >= sections_.size()) {
            break;
        }
        QAbstractItemModel* model = sections_[sectionIndex].table->model();
        int row = 0;
        for (const OrraInputMap& input : map.InputMaps) {
            if (row >= model->rowCount()) {
                break;
            }
            // The value is set through the model on every live tick; the Value cell is not
            // editable, so this never reaches the delegate.
            model->setData(model->index(row, ActionTableDelegate::kValueColumn), input.CurrentValue,
                           Qt::EditRole);
            if (paramsChanged) {
                model->setData(model->index(row, ActionTableDelegate::kParamColumn),
                               fromLatin1(input.Param), Qt::EditRole);
            }
            // On ActionsChanged only axis inputs (Type 0) have their Action cell rewritten.
            if (input.Type == 0 && actionsChanged) {
                model->setData(model->index(row, ActionTableDelegate::kActionColumn),
                               actionName(input), Qt::EditRole);
            }
            ++row;
        }
        ++sectionIndex;
    }
}

void OrraDialog::refreshProfileCombo() {
    QComboBox* combo = ui_->profileCombo;
    // Keeps the current entry's text when an entry is selected. On the first fill from the
    // constructor, the combo is empty and the persisted profile name is used instead. The Latin-1
    // round trip makes the comparison match names read from files.
    const QString remembered = combo->currentIndex() >= 0
                                   ? QString::fromLatin1(combo->currentText().toLatin1())
                                   : fromLatin1(mediator_.settings().profileName());
    combo->clear();
    const std::vector<std::string> files = orra::platform::listFiles(profilesFolder, "*.xml");
    int noted = -1;
    int index = 0;
    for (const std::string& file : files) {
        // Strips the last four characters, the ".xml" the listing filter requires.
        const QString name = fromLatin1(file.substr(0, file.size() - 4));
        combo->insertItem(index, name);
        if (name == remembered) {
            noted = index;
        }
        ++index;
    }
    // With no files, the combo stays empty at index -1, so the next refresh falls back to the
    // persisted name. When the remembered name is absent, the first file is selected.
    if (!files.empty()) {
        combo->setCurrentIndex(noted >= 0 ? noted : 0);
    }
}

int OrraDialog::loadProfileByName(const QString& name) {
    const std::string text = toLatin1(name);
    const int code = mediator_.loadProfile(profilePath(text), false);
    if (code != 0) {
        showMessage(QStringLiteral("[Orra Dialog] Unable to load profile [errCode=%1]").arg(code));
        // Any failure is reported and returns 1; the persisted profile name is left unchanged.
        return 1;
    }
    mediator_.settings().setProfileName(text);
    return 0;
}

void OrraDialog::profileComboChanged(int iValue) {
    if (loadProfileByName(ui_->profileCombo->currentText()) != 0) {
        // Returns the combo to the entry of the profile that is still loaded.
        ui_->profileCombo->setCurrentIndex(previousProfileIndex_);
        return;
    }
    buildControllerTab();
    // Recorded only after a successful load.
    previousProfileIndex_ = iValue;
}

void OrraDialog::saveProfileClicked(bool /*checked*/) {
    const std::string name = toLatin1(ui_->profileCombo->currentText());
    // Writes the current profile to the file named in the combo, replacing that file.
    const int code = mediator_.saveProfile(profilePath(name));
    if (code != 0) {
        showMessage(QStringLiteral("[Orra Dialog] Error saving profile [errCode=%1]").arg(code));
    }
}

void OrraDialog::newProfileClicked(bool /*checked*/) {
    QString entered;
    {
        // The dialog is scoped so it is destroyed before any file work begins.
        GetProfileNameDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        entered = dialog.enteredText();
    }
    const std::string name = toLatin1(entered);
    // The name becomes part of a file path: one that could leave the profiles folder or that no
    // file system accepts is refused before anything is written.
    if (!isAcceptableProfileName(name)) {
        showMessage(QStringLiteral("[Orra Dialog] Invalid profile name \"%1\": a profile name "
                                   "cannot hold / \\ < > : \" | ? *, \"..\" or control "
                                   "characters.")
                        .arg(entered));
        return;
    }
    const std::string path = profilePath(name);
    // The current profile is saved under the new name and then loaded back from that file; either
    // failure is reported and leaves the combo unchanged.
    int code = mediator_.saveProfile(path);
    if (code != 0) {
        showMessage(QStringLiteral("[Orra Dialog] Unable to save profile [errCode=%1]").arg(code));
        return;
    }
    code = mediator_.loadProfile(path, true);
    if (code != 0) {
        showMessage(QStringLiteral("[Orra Dialog] Unable to load profile [errCode=%1]").arg(code));
        return;
    }
    QComboBox* combo = ui_->profileCombo;
    // Appended at the end rather than in listing order; refreshProfileCombo later rebuilds the
    // list from the folder.
    combo->insertItem(combo->count(), fromLatin1(name));
    combo->setCurrentIndex(combo->count() - 1);
    mediator_.settings().setProfileName(name);
    // Makes a later failed load return to the new entry.
    previousProfileIndex_ = combo->currentIndex();
    buildControllerTab();
}

void OrraDialog::detectControllersClicked(bool /*checked*/) {
    // Either call may show modal prompts; the tab is rebuilt afterwards for the profile now
    // loaded.
    enumerateControllersUntilAccepted(mediator_);
    loadStartupProfile(mediator_);
    buildControllerTab();
}

// ---- Refresh timer ---------------------------------------------------------------------------

void OrraDialog::MyTimerUpdate() {
    // Flags are taken with exchange before the values they announce are read: a flag raised again
    // meanwhile (the capture-server thread runs actions too) leads to one more refresh.
    if (mediator_.controllers().take(PanelNotice::CameraChanged)) {
        // findText gives -1 when the camera is not listed, which leaves the combo with no
        // selection.
        ui_->mayaCameraCombo->setCurrentIndex(ui_->mayaCameraCombo->findText(
            fromLatin1(mediator_.cameraName()), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // A start of the capture server under way advances here as well as in the host callbacks.
    (void)mediator_.liveMode().advance();
    // These three run on every tick, live or not.
    showLiveState();
    showLatency();
    takesTab_->refreshIfNewTake();
    // Controller values, transforms and the record button are refreshed only while live.
    if (!mediator_.liveMode().isLive()) {
        return;
    }
    updateControllerValues();
    if (mediator_.controllers().take(PanelNotice::TransformChanged)) {
        // Each box that changes runs its slot, which hands the value as the box rounds it back
        // to the Mediator; offsets are read one by one because a scale change may move them.
        ui_->scaleXSpinBox->setValue(mediator_.settings().scale()[0]);
        ui_->scaleYSpinBox->setValue(mediator_.settings().scale()[1]);
        ui_->scaleZSpinBox->setValue(mediator_.settings().scale()[2]);
        ui_->offsetXSpinBox->setValue(mediator_.settings().offset()[0]);
        ui_->offsetYSpinBox->setValue(mediator_.settings().offset()[1]);
        ui_->offsetZSpinBox->setValue(mediator_.settings().offset()[2]);
    }
    // While live, the record button follows the real recording state on every tick.
    ui_->recordingButton->setChecked(recordingInProgress());
}

bool OrraDialog::recordingInProgress() const {
    // A keyframe take, or the host's device recording while live through the capture server.
    return mediator_.recordingKeys() || mediator_.recordingDevice();
}
