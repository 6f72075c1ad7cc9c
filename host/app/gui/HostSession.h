#pragma once
// Runs the stand-in host's window: orra-host --gui and the demo's window both start here.

#include <functional>
#include <string>

namespace standin::gui {

struct HostSessionOptions {
    // Quit after this many seconds (after the screenshot, when one is asked for); 0: run until
    // the window is closed.
    double seconds = 0.0;
    // Write a PNG of the window here just before quitting (needs seconds > 0).
    std::string screenshot;
    // Answer every modal dialog with its Escape button (Cancel, or OK when it has only that) a
    // moment after it opens, and note its text in the output: for unattended runs.
    bool closeDialogs = false;
};

// Makes the application and the window, shows it, calls start() once the event loop runs (load
// plug-ins, run commands: a start() result other than 0 quits with it), runs the loop, then calls
// finish() while the window still exists (unload plug-ins there). Returns start()'s result, else
// 1 when the screenshot could not be written, else finish()'s result.
int runHostSession(int& argc, char** argv, const HostSessionOptions& options,
                   const std::function<int()>& start, const std::function<int()>& finish);

}  // namespace standin::gui
