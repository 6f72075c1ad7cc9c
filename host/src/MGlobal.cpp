#include <maya/MGlobal.h>

#include "HostState.h"

using standin::OutputKind;
using standin::detail::addOutput;

void MGlobal::displayInfo(const MString& theMessage) {
    addOutput(OutputKind::Info, theMessage.asChar());
}

void MGlobal::displayWarning(const MString& theWarning) {
    addOutput(OutputKind::Warning, theWarning.asChar());
}

void MGlobal::displayError(const MString& theError) {
    addOutput(OutputKind::Error, theError.asChar());
}

MStatus MGlobal::executeCommand(const MString& command, bool displayEnabled, bool undoEnabled) {
    standin::detail::HostState& host = standin::detail::state();
    std::size_t index = 0;
    {
        standin::detail::Lock lock(host.mutex);
        index = host.scripts.size();
        host.scripts.push_back({command.asChar(), displayEnabled, undoEnabled, false});
    }
    if (displayEnabled) {
        addOutput(OutputKind::Info, command.asChar());
    }
    const MStatus status = standin::detail::runScriptText(command.asChar());
    standin::detail::Lock lock(host.mutex);
    // A test may have cleared the record while the script ran.
    if (index < host.scripts.size()) {
        host.scripts[index].succeeded = static_cast<bool>(status);
    }
    return status;
}
