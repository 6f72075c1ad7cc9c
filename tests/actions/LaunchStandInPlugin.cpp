// A plug-in for the action tests. Its command "orraTestLaunch" stands in for the launch command,
// which enumerates the controllers and loads the default profile again; the test program does
// that on its own Mediator when the command calls back (orraActionsTestLaunch, exported by the
// test program).

#include <maya/MFnPlugin.h>
#include <maya/MPxCommand.h>

extern "C" void orraActionsTestLaunch();

namespace {

class LaunchCommand : public MPxCommand {
  public:
    MStatus doIt(const MArgList&) override {
        orraActionsTestLaunch();
        return MStatus::kSuccess;
    }
};

void* createLaunch() {
    return new LaunchCommand();
}

}  // namespace

PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "Test vendor", "1.0", "Any");
    return plugin.registerCommand("orraTestLaunch", createLaunch);
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    return plugin.deregisterCommand("orraTestLaunch");
}
