#pragma once

#include "DemoOptions.h"

namespace orra::demo {

constexpr int kExitFailed = 1;     // the session could not run (connect, rigid body, files)
constexpr int kExitBadOption = 2;  // a bad option

// Runs the session the options describe, prints its summary on stdout and any failure on
// stderr. Returns the exit status.
int runDemo(const DemoOptions& options);

}  // namespace orra::demo
