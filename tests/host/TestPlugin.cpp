// A minimal plug-in for the host's own tests: one command, one menu item and, once the command
// has run, a timer callback that it never removes.

#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>
#include <maya/MStringArray.h>
#include <maya/MTimerMessage.h>

namespace {

// Prints tick on each firing and ignores both floats and the client data.
void tick(float, float, void*) {
    MGlobal::displayInfo("tick");
}

class EchoCommand : public MPxCommand {
  public:
    // Prints echo followed by each argument, then adds a 10 ms timer and drops its id, so each run
    // leaves one more timer that nothing in the plug-in removes.
    MStatus doIt(const MArgList& args) override {
        MString line("echo");
        for (unsigned i = 0; i < args.length(); ++i) {
            line += " ";
            line += args.asString(i);
        }
        MGlobal::displayInfo(line);
        MTimerMessage::addTimerCallback(0.01f, tick);
        return MStatus::kSuccess;
    }
};

void* createEcho() {
    return new EchoCommand();
}

}  // namespace

// Each failure prints a prefixed error and returns its status, so the load is refused; the menu
// item is added only after the command has registered.
PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin plugin(obj, "Test vendor", "2.0", "Any", &status);
    if (!status) {
        MGlobal::displayError("attach failed: " + status.errorString());
        return status;
    }
    status = plugin.registerCommand("standinEcho", createEcho);
    if (!status) {
        MGlobal::displayError("register failed: " + status.errorString());
        return status;
    }
    plugin.addMenuItem("Echo", "mainWindowMenu", "standinEcho", "");
    return MStatus::kSuccess;
}

// The menu item is removed before the command is deregistered; a deregister failure is printed and
// returned, so the unload fails.
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin plugin(obj, "Test vendor", "2.0", "Any", &status);
    if (!status) {
        MGlobal::displayError("detach failed: " + status.errorString());
        return status;
    }
    MStringArray items;
    items.append("Echo");
    plugin.removeMenuItem(items);
    status = plugin.deregisterCommand("standinEcho");
    if (!status) {
        MGlobal::displayError("deregister failed: " + status.errorString());
    }
    return status;
}
