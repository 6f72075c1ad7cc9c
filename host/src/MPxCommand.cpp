/*
 * Default command base: doIt ignores its arguments and succeeds, and commands report that they
 * cannot be undone.
 */
#include <maya/MPxCommand.h>

MPxCommand::~MPxCommand() = default;

MStatus MPxCommand::doIt(const MArgList&) {
    return MStatus::kSuccess;
}

bool MPxCommand::isUndoable() const {
    return false;
}
