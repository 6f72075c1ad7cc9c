#pragma once

#include <QDialog>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/ControllerSection.h"

class ActionTableDelegate;
class Mediator;
class MyFilter;
class QFrame;
class QTimer;
class QVBoxLayout;
class TakesTab;

namespace Ui {
class OrraDialog;
}

// The dock panel: a banner, the "Connection" group and the "Settings", "Controller" and "Takes"
// tabs (TakesTab).
// It keeps no state of its own beyond what its widgets show: every setting lives in the
// Mediator, which the panel writes the moment a widget changes and reads back every 30 ms for
// what changed behind it (live and record state, camera and transform changes made by controller
// actions, profile edits, live input values). Results are shown in the host's output as info
// lines. Main thread only.
class OrraDialog : public QDialog {
    Q_OBJECT

  public:
    // Works on Mediator::instance() (the launch command passes no parent).
    explicit OrraDialog(QWidget* parent = nullptr);
    // Works on mediator, which must outlive the dialog (tests bring their own).
    explicit OrraDialog(Mediator& mediator, QWidget* parent = nullptr);
    ~OrraDialog() override;

    // Refills the camera, profile and rigid-body combos, in that order.
    void refreshLists();
    // Refill a combo from the Mediator and select its current entry; no slot runs.
    void refreshRigidBodyCombo();
    void refreshMayaCameraCombo();
    void refreshProfileCombo();

    // Rebuilds one section per controller map of the current profile.
    void buildControllerTab();
    // Shows the inputs' current values and, when controller actions changed them, their
    // parameters and axis actions.
    void updateControllerValues();
    // Loads profilesFolder + name + ".xml" with prompts. 0 loaded (profileName set), 1 not.
    int loadProfileByName(const QString& name);

    // One info line in the host's output, in Latin-1.
    void showMessage(const QString& text);

    // Where the connect button gets the computer's own address for a server other than
    // 127.0.0.1 (getLocalAddress by default; tests pin it).
    using LocalAddressLookup = std::string (*)();
    void setLocalAddressLookup(LocalAddressLookup lookup);

    // The refresh timer's period.
    static constexpr std::chrono::milliseconds kRefreshInterval{30};

  signals:
    void dialogDismissed();
    void objectCreated(QString objectName);

  public slots:
    // Accepting never closes the panel.
    void accept() override;

    // Connection group.
    void connectButtonClicked(bool bValue);
    void connectButtonPressed();
    void liveButtonClicked(bool bValue);
    void recordButtonClicked(bool bValue);
    void mayaCameraComboChanged(int iValue);
    void rigidBodyComboChanged(int iValue);

    // Settings tab.
    void enableXCheckChanged(int state);
    void enableYCheckChanged(int state);
    void enableZCheckChanged(int state);
    void enableYawCheckChanged(int state);
    void enablePitchCheckChanged(int state);
    void enableRollCheckChanged(int state);
    void offsetXSpinBoxChanged(double value);
    void offsetYSpinBoxChanged(double value);
    void offsetZSpinBoxChanged(double value);
    void scaleXSpinBoxChanged(double value);
    void scaleYSpinBoxChanged(double value);
    void scaleZSpinBoxChanged(double value);
    void offsetTranslationModeComboChanged(int iValue);
    void scaleUpdatesOffsetCheckChanged(int state);
    void UseMocapChannelsCheckChanged(int state);
    void VerboseCheckChanged(int state);
    void TimingCheckChanged(int state);

    // Controller tab (lays out the sections).
    void TabChanged(int iNewIndex = 0);

    void smoothTranslationSpinBoxChanged(double value);
    void smoothTranslationCheckChanged(int state);
    void smoothRotationSpinBoxChanged(double value);
    void smoothRotationCheckChanged(int state);
    void latencyCompensationSpinBoxChanged(int value);

    void saveProfileClicked(bool);
    void newProfileClicked(bool);
    void detectControllersClicked(bool);
    void profileComboChanged(int iValue);
    void controllerButtonClicked(bool);

    void editEulerEditingFinished();
    void editSampleRateEditingFinished();
    void editDeadZoneEditingFinished();

    // The refresh timer's tick.
    void MyTimerUpdate();

  private:
    // The Live button follows live mode: checked while live or starting, "Starting" meanwhile.
    void showLiveState();
    void showMediatorValues();
    // The live latency in the Diagnostics group.
    void showLatency();
    // What the record button shows: a take of either live mode is being recorded.
    bool recordingInProgress() const;
    void connectSignals();
    std::string profilePath(const std::string& name) const;

    Mediator& mediator_;
    TakesTab* takesTab_ = nullptr;  // owned by the tab widget
    std::unique_ptr<Ui::OrraDialog> ui_;
    std::unique_ptr<MyFilter> filter_;
    std::vector<ControllerSection> sections_;  // in the order of the profile's maps
    std::unique_ptr<ActionTableDelegate> delegate_;
    QFrame* controllerContainer_ = nullptr;  // owned by the scroll area
    QVBoxLayout* controllerLayout_ = nullptr;
    QTimer* refreshTimer_ = nullptr;  // a child of the dialog
    int previousProfileIndex_ = 0;
    LocalAddressLookup localAddressLookup_;
};
