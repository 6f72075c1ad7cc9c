#include "ui/ControllerStartup.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <QFileInfo>
#include <QString>

#include <cstring>
#include <memory>
#include <string>

#include "controllers/ControllerSet.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Prompt.h"

namespace {

constexpr const char* kPromptTitle = "Lumis Orra";
constexpr const char* kNotSpecified = "Not Specified";

}  // namespace

void enumerateControllersUntilAccepted(Mediator& mediator) {
    for (;;) {
        orra::platform::PromptRequest request;
        request.title = kPromptTitle;
        if (mediator.enumerateControllers() != 0) {
            request.text =
                "Unable to detect any USB controllers.  Connect a Orra or USB controller, or "
                "continue without.";
        } else if (mediator.controllers().controllerSet() &&
                   !mediator.controllers().controllerSet()->Devices().empty()) {
            return;
        } else {
            request.text = "Unable to detect any USB controllers.";
        }
        request.buttons = orra::platform::Retry | orra::platform::Cancel;
        request.defaultButton = orra::platform::Retry;
        request.icon = orra::platform::PromptIcon::Warning;
        // Only Cancel leaves: a box closed some other way asks again, as Retry does. Without a
        // display the prompt cannot be answered at all, so it counts as Cancel there.
        const orra::platform::PromptButton answer = orra::platform::prompt(request);
        if (answer == orra::platform::Cancel || answer == orra::platform::NoButton) {
            return;
        }
    }
}

void loadStartupProfile(Mediator& mediator) {
    std::string name = mediator.settings().profileName();
    const bool chosenHere = name == kNotSpecified;
    if (chosenHere) {
        bool pro = false;
        if (mediator.controllers().controllerSet()) {
            for (const std::shared_ptr<ControllerDevice>& device :
                 mediator.controllers().controllerSet()->Devices()) {
                pro = pro || device->IsProController();
            }
        }
        name = pro ? "OrraProDefault" : "OrraMiniDefault";
    }
    const std::string path = std::string(profilesFolder) + name + ".xml";
    // A first start has no default profile file yet: it is made at once rather than tried first,
    // which would greet a new user with a load error. A profile the operator chose (persisted)
    // that went missing is still tried, so the error says what happened.
    const bool firstStart = chosenHere && !QFileInfo::exists(QString::fromLocal8Bit(path.c_str()));
    if (firstStart || mediator.loadProfile(path, true) != 0) {
        name = "OrraDefault";
        if (mediator.createDefaultProfile() != 0) {
            MGlobal::displayError("Orra Maya - could not create a default profile.");
        }
    }
    mediator.settings().setProfileName(name);
}
