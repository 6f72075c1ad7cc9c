// orra-host: a tiny stand-in host program. Loads a plug-in, optionally runs a command and a
// script, pumps the host loop in real time for a while, then unloads the plug-in. With --gui it is
// a desktop program: the host's window, where the plug-in's panel docks, until it is closed (or
// for --seconds).
//
//   orra-host PLUGIN [--command NAME] [--script TEXT] [--seconds N] [--quiet]
//             [--gui [--screenshot FILE] [--close-dialogs]]
//   orra-host --version

#include <maya/MGlobal.h>
#include <orra/Version.h>
#include <standin/HostRuntime.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/HostSession.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orra-host PLUGIN [--command NAME] [--script TEXT] [--seconds N] "
                 "[--quiet] [--gui [--screenshot FILE] [--close-dialogs]]\n"
                 "       orra-host --version\n");
    return 2;
}

struct Run {
    std::string path;
    std::string command;
    std::string script;
};

bool load(const Run& run) {
    std::string error;
    if (!standin::loadPlugin(run.path, &error)) {
        std::fprintf(stderr, "orra-host: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Runs the command and the script the command line gives. 0, or 1 when one failed (the host's
// error lines say why).
int runScripts(const Run& run) {
    int result = 0;
    if (!run.command.empty() && !standin::runCommand(run.command)) {
        result = 1;
    }
    if (!run.script.empty() && !MGlobal::executeCommand(run.script.c_str(), true, false)) {
        result = 1;
    }
    return result;
}

int finish(const Run& run) {
    const std::string name = run.path.substr(run.path.find_last_of('/') + 1);
    const std::string plugin = name.substr(0, name.find('.'));
    if (standin::isPluginLoaded(plugin) && !standin::unloadPlugin(plugin)) {
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (orra::printVersionIfAsked(argc, argv, "orra-host")) {
        return 0;
    }
    if (argc < 2) {
        return usage();
    }
    Run run;
    run.path = argv[1];
    double seconds = 0.0;
    bool gui = false;
    standin::gui::HostSessionOptions window;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet") {
            standin::setOutputEcho(false);
        } else if (arg == "--gui") {
            gui = true;
        } else if (arg == "--close-dialogs") {
            window.closeDialogs = true;
        } else if (i + 1 >= argc) {
            return usage();
        } else if (arg == "--command") {
            run.command = argv[++i];
        } else if (arg == "--script") {
            run.script = argv[++i];
        } else if (arg == "--screenshot") {
            window.screenshot = argv[++i];
        } else if (arg == "--seconds") {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (!gui && (window.closeDialogs || !window.screenshot.empty())) {
        return usage();
    }
    // Like the real host, the program reads the data servers its scripts define.
    standin::setDeviceClient(&standin::hostDeviceClient());
    if (gui) {
        if (!window.screenshot.empty() && seconds <= 0.0) {
            std::fprintf(stderr, "orra-host: --screenshot needs --seconds\n");
            return 2;
        }
        window.seconds = seconds;
        // A failing command leaves the window up (its error is in the output pane) and shows in
        // the exit status.
        int scripts = 0;
        // Qt takes the program name and its own options (-platform, -display ...) from here.
        int qtArgc = 1;
        const int result = standin::gui::runHostSession(
            qtArgc, argv, window,
            [&] {
                if (!load(run)) {
                    return 1;
                }
                scripts = runScripts(run);
                return 0;
            },
            [&] { return finish(run); });
        return result != 0 ? result : scripts;
    }

    if (!load(run)) {
        return 1;
    }
    const int result = runScripts(run);
    standin::runFor(seconds);
    const int finished = finish(run);
    return result != 0 ? result : finished;
}
