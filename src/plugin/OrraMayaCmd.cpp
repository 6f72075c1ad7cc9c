#include "plugin/OrraMayaCmd.h"

const MString OrraMayaCmd::commandName("LumisOrra");

OrraMayaCmd::~OrraMayaCmd() = default;

MStatus OrraMayaCmd::doIt(const MArgList& /*args*/) {
    return MStatus::kSuccess;  // the launch steps arrive with the launch command
}

void* OrraMayaCmd::creator() {
    return new OrraMayaCmd();
}
