#pragma once

#include "DemoOptions.h"

namespace orra::demo {

// The demo in the stand-in host's window: the embedded simulator (or --server), the camera vcam,
// the plug-in loaded and its launch command run, so the panel is docked and ready for Connect,
// Live and Record. Runs until the window is closed (or --quit-after). Returns the exit status.
int runDemoWindow(const DemoOptions& options, char* programName);

}  // namespace orra::demo
