#include "plugin/OrraMayaCmd.h"

#include <maya/MEventMessage.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MTimerMessage.h>

#include <QApplication>
#include <QString>

#include <exception>
#include <string>

#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "plugin/HostCallbacks.h"
#include "plugin/PluginState.h"
#include "ui/ControllerStartup.h"
#include "ui/OrraDialog.h"

const MString OrraMayaCmd::commandName("LumisOrra");

namespace {

constexpr const char* kPromptTitle = "Lumis Orra";
// Where the plug-in is installed when the platform cannot say.
constexpr const char* kDefaultInstallFolder = "/opt/Brightfold/Maya Plugin/";
constexpr const char* kProfilesSubfolder = "Halcyra/Maya Plugin/Profiles/";
constexpr float kTimerPeriodSeconds = 0.005f;

// Host script docking the widget named "OrraDialog" on the right of the main window.
constexpr const char* kDockScript =
    "$layOut1 = `paneLayout -configuration \"single\" -parent $gMainWindow`;"
    "dockControl -allowedArea \"all\" -area \"right\" -width 380 -floating off -content "
    "$layOut1 -label \"Lumis Orra\";"
    "control -e -parent $layOut1 OrraDialog;";

void tell(const QString& text, orra::platform::PromptIcon icon) {
    orra::platform::PromptRequest request;
    request.title = kPromptTitle;
    request.text = text.toStdString();
    request.buttons = orra::platform::Ok;
    request.icon = icon;
    orra::platform::prompt(request);
}

// false: the install folder is missing (the operator has been told).
bool findInstallFolder() {
    std::string folder;
    if (!orra::platform::installFolder(&folder)) {
        folder = kDefaultInstallFolder;
    }
    orra::mediator::copyText(installFolder, folder);
    if (orra::platform::folderExists(folder)) {
        return true;
    }
    tell(QStringLiteral("Error finding/creating Lumis Orra : Maya install folder (%1).  Please "
                        "re-install.")
             .arg(QString::fromStdString(folder)),
         orra::platform::PromptIcon::Critical);
    return false;
}

void findProfilesFolder() {
    std::string data;
    if (orra::platform::commonDataFolder(&data)) {
        orra::mediator::copyText(profilesFolder, data + kProfilesSubfolder);
    }
    const std::string folder = profilesFolder;
    if (!orra::platform::folderExists(folder) && !orra::platform::createFolder(folder)) {
        tell(QStringLiteral("Error finding/creating profiles folder. ( %1 )")
                 .arg(QString::fromStdString(folder)),
             orra::platform::PromptIcon::Warning);
    }
}

// The panel needs a widget application; a host without one (the headless stand-in) runs the
// rest of the command without it.
bool canShowWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void openDialog() {
    if (!canShowWidgets()) {
        MGlobal::displayInfo("[Orra Dialog] No display: the panel is not shown.");
        return;
    }
    // A second run reuses the panel and its dock; a panel the operator closed is built anew and
    // docked again.
    const bool reused = !orra::plugin::orraDialog.isNull();
    if (!reused) {
        orra::plugin::orraDialog = new OrraDialog();
        MGlobal::executeCommand(kDockScript, false, false);
    }
    auto* dialog = qobject_cast<OrraDialog*>(orra::plugin::orraDialog.data());
    if (dialog == nullptr) {
        return;
    }
    // The profile was just read again from its file: a reused panel would otherwise go on showing
    // the edits of the profile it replaced.
    if (reused) {
        dialog->buildControllerTab();
    }
    dialog->show();
    dialog->refreshLists();
}

// One pair of callbacks for the life of the plug-in: a second pair would poll the controllers
// and apply every stick move twice per tick.
void registerCallbacks() {
    if (!orra::plugin::hostCallbackIds.empty()) {
        return;
    }
    MStatus status;
    const MCallbackId timer =
        MTimerMessage::addTimerCallback(kTimerPeriodSeconds, TimerCB, nullptr, &status);
    if (status) {
        orra::plugin::hostCallbackIds.push_back(timer);
    }
    const MCallbackId event =
        MEventMessage::addEventCallback("timeChanged", EventCB, nullptr, &status);
    if (status) {
        orra::plugin::hostCallbackIds.push_back(event);
    }
}

MStatus launch() {
    if (!findInstallFolder()) {
        return MStatus::kFailure;
    }
    findProfilesFolder();
    Mediator& mediator = Mediator::instance();
    enumerateControllersUntilAccepted(mediator);
    loadStartupProfile(mediator);
    openDialog();
    registerCallbacks();
    return MStatus::kSuccess;
}

}  // namespace

OrraMayaCmd::~OrraMayaCmd() = default;

MStatus OrraMayaCmd::doIt(const MArgList& /*args*/) {
    try {
        return launch();
    } catch (const std::exception& e) {
        MGlobal::displayError(MString("Orra Maya - LumisOrra failed: ") + e.what());
    } catch (...) {
        MGlobal::displayError("Orra Maya - LumisOrra failed.");
    }
    return MStatus::kFailure;
}

void* OrraMayaCmd::creator() {
    return new OrraMayaCmd();
}
