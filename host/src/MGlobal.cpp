/*
 * Routes the global display and script calls into host state. Display messages become output
 * records of matching kind, executeCommand runs script text at once through executeScript, and
 * executeCommandOnIdle only queues the text. executeScript logs each run in the host's script
 * list, echoes it as info output when display is on, and records whether it succeeded.
 */
#include <maya/MGlobal.h>

#include "HostState.h"

using standin::OutputKind;
using standin::detail::addOutput;
using standin::detail::onMainThread;

void MGlobal::displayInfo(const MString& theMessage) {
    // A message sent from another thread is dropped without any output.
    if (onMainThread("MGlobal::displayInfo")) {
        addOutput(OutputKind::Info, theMessage.asChar());
    }
}

void MGlobal::displayWarning(const MString& theWarning) {
    if (onMainThread("MGlobal::displayWarning")) {
        addOutput(OutputKind::Warning, theWarning.asChar());
    }
}

void MGlobal::displayError(const MString& theError) {
    if (onMainThread("MGlobal::displayError")) {
        addOutput(OutputKind::Error, theError.asChar());
    }
}

MStatus MGlobal::executeCommand(const MString& command, bool displayEnabled, bool undoEnabled) {
    if (!onMainThread("MGlobal::executeCommand")) {
        return MStatus::kFailure;
    }
    return standin::detail::executeScript(command.asChar(), displayEnabled, undoEnabled, false);
}

// There is no main-thread check here; the queue keeps only the text and the display flag.
MStatus MGlobal::executeCommandOnIdle(const MString& command, bool displayEnabled) {
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    host.idle.push_back({command.asChar(), displayEnabled});
    return MStatus::kSuccess;
}

namespace standin::detail {

// The mutex is released while runScriptText runs, so host calls made during the script can take
// it, and the saved index lets the result be stored afterwards.
MStatus executeScript(const std::string& text, bool displayEnabled, bool undoEnabled, bool onIdle) {
    HostState& host = state();
    std::size_t index = 0;
    {
        Lock lock(host.mutex);
        index = host.scripts.size();
        // The record starts as not succeeded and keeps that value if the run fails.
        host.scripts.push_back({text, displayEnabled, undoEnabled, false, onIdle});
    }
    if (displayEnabled) {
        addOutput(OutputKind::Info, text);
    }
    const MStatus status = runScriptText(text);
    Lock lock(host.mutex);
    // A test may have cleared the record while the script ran.
    if (index < host.scripts.size()) {
        host.scripts[index].succeeded = static_cast<bool>(status);
    }
    return status;
}

}  // namespace standin::detail
