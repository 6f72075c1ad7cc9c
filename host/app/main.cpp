// orra-host: a tiny stand-in host program. Loads a plug-in, optionally runs a command and a
// script, pumps the host loop in real time for a while, then unloads the plug-in.
//
//   orra-host PLUGIN [--command NAME] [--script TEXT] [--seconds N] [--quiet]

#include <maya/MGlobal.h>
#include <standin/HostRuntime.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orra-host PLUGIN [--command NAME] [--script TEXT] [--seconds N] "
                 "[--quiet]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string path = argv[1];
    std::string command;
    std::string script;
    double seconds = 0.0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet") {
            standin::setOutputEcho(false);
        } else if (i + 1 >= argc) {
            return usage();
        } else if (arg == "--command") {
            command = argv[++i];
        } else if (arg == "--script") {
            script = argv[++i];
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

    std::string error;
    if (!standin::loadPlugin(path, &error)) {
        std::fprintf(stderr, "orra-host: %s\n", error.c_str());
        return 1;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    int result = 0;
    if (!command.empty() && !standin::runCommand(command)) {
        result = 1;
    }
    if (!script.empty() && !MGlobal::executeCommand(script.c_str(), true, false)) {
        result = 1;
    }
    standin::runFor(seconds);
    if (!standin::unloadPlugin(name.substr(0, name.find('.')))) {
        result = 1;
    }
    return result;
}
