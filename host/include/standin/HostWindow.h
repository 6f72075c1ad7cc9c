#pragma once
// The link between the runtime and a desktop window showing the host (orra-host --gui). Without
// hooks installed the runtime stays headless: dock commands are only recorded and output lines
// only kept and printed.

#include <standin/HostRuntime.h>

#include <string>

namespace standin {

// What "control -e -parent LAYOUT NAME" asks for, with the settings of the "dockControl" whose
// content is LAYOUT (dock empty and the other fields at their defaults when no dock holds it).
struct DockRequest {
    std::string control;  // object name of the widget to move
    std::string layout;   // the pane layout it goes into
    std::string dock;     // the dock control holding that layout
    std::string area = "left";
    std::string allowedArea = "all";
    std::string label;
    int width = 0;  // pixels; 0 when not given
    bool floating = false;
};

class WindowHooks {
  public:
    virtual ~WindowHooks() = default;
    // Moves the widget into the layout's dock. Main thread, without the host's lock. False when
    // no widget has that name: the command then fails.
    virtual bool dock(const DockRequest& request) = 0;
    // Every output line as it is added. Any thread, with the host's lock held: queue the line
    // and return; never call the host from here.
    virtual void output(const OutputLine& line) = 0;
};

// Not owned; nullptr makes the runtime headless again. Returns once no output call is in progress.
void setWindowHooks(WindowHooks* hooks);

}  // namespace standin
