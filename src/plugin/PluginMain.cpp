// The one unit of the plug-in that defines its exported MApiVersion (through MFnPlugin.h); any
// other unit including MFnPlugin.h defines MNoVersionString first.
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <maya/MTypes.h>
#include <orra/Version.h>

#include "plugin/OrraMayaCmd.h"
#include "plugin/PluginState.h"

namespace {

const char kVendor[] = "Brightfold, Inc.";
const char* const kLoadVersion = orra::kVersion;
// The unload path has always attached with this version; the host does not compare the two.
const char kUnloadVersion[] = "1.0";
const char kMenuLabel[] = "LumisOrra";
const char kMenuParent[] = "mainWindowMenu";

}  // namespace

PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin plugin(obj, kVendor, kLoadVersion, "Any", &status);
    if (!status) {
        MGlobal::displayError(MString("Orra Maya - could not initialize plugin: ") +
                              status.errorString());
        return status;
    }

    status = plugin.registerCommand(OrraMayaCmd::commandName, OrraMayaCmd::creator);
    if (!status) {
        MGlobal::displayError(MString("Orra Maya - could not register '") +
                              OrraMayaCmd::commandName + "' command: " + status.errorString());
        return status;
    }

    // The names the host gives the new item are not needed: unloading removes it by its label.
    plugin.addMenuItem(kMenuLabel, kMenuParent, OrraMayaCmd::commandName, "");
    return MStatus::kSuccess;
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin plugin(obj, kVendor, kUnloadVersion, "Any", &status);
    if (!status) {
        MGlobal::displayError(MString("OrraMayaCmd - could not uninitialize plugin: ") +
                              status.errorString());
        return status;
    }

    // The host keeps calling registered callbacks after the library is gone; take ours out first.
    orra::plugin::removeHostCallbacks();

    MStringArray menuItems;
    menuItems.append(kMenuLabel);
    plugin.removeMenuItem(menuItems);

    if (!orra::plugin::orraDialog.isNull()) {
        delete orra::plugin::orraDialog.data();
    }

    status = plugin.deregisterCommand(OrraMayaCmd::commandName);
    if (!status) {
        MGlobal::displayError(MString("Orra Maya - could not deregister '") +
                              OrraMayaCmd::commandName + "' command: " + status.errorString());
    }
    return status;
}
