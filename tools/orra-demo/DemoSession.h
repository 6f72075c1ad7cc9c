#pragma once

#include <memory>
#include <string>

#include "DemoOptions.h"

class VorlinkSimulator;

namespace orra::demo {

constexpr int kExitFailed = 1;     // the session could not run (connect, rigid body, files)
constexpr int kExitBadOption = 2;  // a bad option

// Runs the session the options describe, prints its summary on stdout and any failure on
// stderr. Returns the exit status.
int runDemo(const DemoOptions& options);

// The plug-in library this program is linked with (empty when it cannot be found): the host
// loads it by that path, so there is one Mediator in the process.
std::string demoPluginPath();

// Starts the embedded tracking-server simulator on 127.0.0.1 with the options' simulator
// settings. 0, or the exit status after saying why on stderr.
int startSimulator(const DemoOptions& options, std::unique_ptr<VorlinkSimulator>* simulator);

}  // namespace orra::demo
