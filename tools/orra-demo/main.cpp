// orra-demo: a headless session end to end. The plug-in is loaded into the stand-in host as the
// host loads it, and driven through the Mediator operations in the order the connection panel
// uses them, against the embedded tracking-server simulator (or a real server).

#include <orra/Version.h>

#include <cstdio>
#include <string>

#include "ControllerList.h"
#include "DemoOptions.h"
#include "DemoSession.h"
#include "DemoWindow.h"

int main(int argc, char** argv) {
    if (orra::printVersionIfAsked(argc, argv, "orra-demo")) {
        return 0;
    }
    std::string error;
    const auto options = orra::demo::parseDemoOptions(argc, argv, &error);
    if (!options) {
        std::fprintf(stderr, "orra-demo: %s\n", error.c_str());
        return orra::demo::kExitBadOption;
    }
    if (options->help) {
        std::fputs(orra::demo::demoUsage().c_str(), stdout);
        return 0;
    }
    if (options->listControllers) {
        return orra::demo::listControllers(options->controllerFile);
    }
    if (options->gui) {
        return orra::demo::runDemoWindow(*options, argv[0]);
    }
    return orra::demo::runDemo(*options);
}
