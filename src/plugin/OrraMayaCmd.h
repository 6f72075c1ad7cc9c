#pragma once

#include <maya/MArgList.h>
#include <maya/MPxCommand.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

// The command "LumisOrra": opens the virtual-camera panel. No syntax object, not undoable, no
// state of its own. The host creates an instance per run through creator() and deletes it.
class OrraMayaCmd : public MPxCommand {
  public:
    ~OrraMayaCmd() override;
    // Finds the folders, makes sure of the controllers, loads the default profile, opens and docks
    // the panel and registers the host callbacks (once). Fails only when the install folder is
    // missing.
    MStatus doIt(const MArgList& args) override;

    static void* creator();

    // "LumisOrra", built when the library loads.
    static const MString commandName;
};
