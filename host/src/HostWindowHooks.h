#pragma once
// The runtime's side of standin/HostWindow.h.

#include <standin/HostWindow.h>

namespace standin::detail {

// "dockControl -content LAYOUT ...": remembered for the "control -e -parent" that fills LAYOUT.
void noteDockControl(const DockRequest& settings);
// A new pane layout of that name: a dock remembered under a reused name no longer holds it.
void forgetLayout(const std::string& layout);
// True when no window is up (headless: the move is only recorded) or the window docked it.
bool dockInWindow(const std::string& control, const std::string& layout);
void notifyOutput(const OutputLine& line);

}  // namespace standin::detail
