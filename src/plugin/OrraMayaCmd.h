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
    // Succeeds; the launch steps arrive with the launch command.
    MStatus doIt(const MArgList& args) override;

    static void* creator();

    // "LumisOrra", built when the library loads.
    static const MString commandName;
};
