#include "DemoWindow.h"

#include <maya/MGlobal.h>
#include <maya/MObject.h>
#include <maya/MTime.h>

#include <standin/HostRuntime.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

#include "DemoController.h"
#include "DemoSession.h"
#include "VorlinkSimulator.h"
#include "gui/HostSession.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "platform/Prompt.h"

namespace orra::demo {
namespace {

constexpr const char* kPluginName = "LumisOrrax64";
constexpr const char* kCameraTransform = "vcam";
constexpr const char* kCameraShape = "vcamShape";
constexpr const char* kEmbeddedAddress = "127.0.0.1";

int fail(const std::string& message) {
    std::fprintf(stderr, "orra-demo: %s\n", message.c_str());
    return kExitFailed;
}

const char* buttonName(orra::platform::PromptButton button) {
    switch (button) {
        case orra::platform::Ok:
            return "OK";
        case orra::platform::Cancel:
            return "Cancel";
        case orra::platform::Yes:
            return "Yes";
        case orra::platform::No:
            return "No";
        case orra::platform::Retry:
            return "Retry";
        case orra::platform::NoButton:
            break;
    }
    return "no button";
}

// Answers the plug-in's message boxes in a run nobody is there to answer them (--go-live,
// --quit-after, --screenshot): a box left open would hold the launch command, so nothing would
// go live and the picture would show the box. Cancel where a box offers it (no game controller:
// go on without), otherwise its default button or OK. Each answer is printed.
class UnattendedPrompter : public orra::platform::Prompter {
  public:
    orra::platform::PromptButton ask(const orra::platform::PromptRequest& request) override {
        orra::platform::PromptButton answer = orra::platform::Ok;
        if ((request.buttons & orra::platform::Cancel) != 0) {
            answer = orra::platform::Cancel;
        } else if (request.defaultButton != orra::platform::NoButton) {
            answer = request.defaultButton;
        }
        std::printf("orra-demo: unattended run: answered \"%s\" with %s\n", request.text.c_str(),
                    buttonName(answer));
        std::fflush(stdout);
        return answer;
    }
};

// A button of the docked panel, found by its object name.
QAbstractButton* panelButton(const char* name) {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String(name)) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                return button;
            }
        }
    }
    return nullptr;
}

struct WindowSession {
    const DemoOptions& options;
    std::unique_ptr<VorlinkSimulator> simulator;
    DemoController controller;
    bool pluginLoaded = false;
    UnattendedPrompter unattended;
    bool answering = false;  // unattended is installed

    int start() {
        // An interactive window keeps the boxes for the user.
        if (options.goLive || options.quitAfter > 0.0 || !options.screenshot.empty()) {
            orra::platform::setPrompter(&unattended);
            answering = true;
        }
        if (options.server.empty()) {
            const int started = startSimulator(options, &simulator);
            if (started != 0) {
                return started;
            }
        }
        if (!MTime::setUIUnit(options.fps.unit)) {
            return fail("the host refused the scene unit of " + options.fps.name + " fps");
        }
        const std::string library = demoPluginPath();
        std::string loadError;
        if (library.empty() || !standin::loadPlugin(library, &loadError)) {
            return fail("cannot load the plug-in " + library + ": " + loadError);
        }
        pluginLoaded = true;
        if (standin::createCamera(kCameraTransform, kCameraShape).isNull()) {
            return fail("cannot create the camera vcam");
        }

        // The panel opens on the demo's server and camera.
        Mediator& m = Mediator::instance();
        m.settings().setServerAddress(options.server.empty() ? kEmbeddedAddress : options.server);
        m.refreshCameraList();
        if (m.selectCamera(kCameraShape) != 0) {
            return fail("cannot select the camera vcamShape");
        }
        if (!options.controllerFile.empty()) {
            std::string why;
            bool badFile = false;
            if (!controller.attachDevices(m, options.controllerFile, &why, &badFile)) {
                std::fprintf(stderr, "orra-demo: --controller: %s\n", why.c_str());
                return badFile ? kExitBadOption : kExitFailed;
            }
        }

        // What the menu item does: the panel docks on the right.
        if (!standin::runCommand("LumisOrra")) {
            return fail("the launch command LumisOrra failed (see the output pane)");
        }
        if (!options.controllerFile.empty()) {
            std::string why;
            bool badFile = false;
            if (!controller.mapStick(m, options.controllerFile, &why, &badFile)) {
                std::fprintf(stderr, "orra-demo: --controller: %s\n", why.c_str());
                return badFile ? kExitBadOption : kExitFailed;
            }
            m.controllers().raise(PanelNotice::ActionsChanged);
        }
        // The scene view follows the camera the panel drives.
        MGlobal::executeCommand(MString("lookThru ") + kCameraTransform, false, false);
        if (options.goLive) {
            QAbstractButton* connect = panelButton("connectButton");
            QAbstractButton* live = panelButton("liveButton");
            if (connect == nullptr || live == nullptr) {
                return fail("the panel has no Connect or Live button");
            }
            connect->click();
            live->click();
            std::printf("orra-demo: --go-live: Connect and Live pressed; the panel is %s\n",
                        m.liveMode().isLive() ? "live" : "not live (see the output pane)");
            std::fflush(stdout);
        }
        return 0;
    }

    int finish() {
        Mediator& m = Mediator::instance();
        (void)m.liveMode().leaveLive();
        // The client's threads end before the server they listen to goes away.
        m.disconnect();
        if (simulator) {
            simulator->stop();
        }
        const bool unloaded = !pluginLoaded || standin::unloadPlugin(kPluginName);
        if (answering) {
            orra::platform::setPrompter(nullptr);
        }
        return unloaded ? 0 : kExitFailed;
    }
};

}  // namespace

int runDemoWindow(const DemoOptions& options, char* programName) {
    standin::setOutputEcho(options.verbose);
    standin::gui::HostSessionOptions window;
    window.seconds = options.quitAfter;
    window.screenshot = options.screenshot;
    WindowSession session{options, nullptr, {}, false, {}, false};
    int argc = 1;
    char* argv[] = {programName, nullptr};
    return standin::gui::runHostSession(
        argc, argv, window, [&] { return session.start(); }, [&] { return session.finish(); });
}

}  // namespace orra::demo
