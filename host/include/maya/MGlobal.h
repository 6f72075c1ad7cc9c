#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MGlobal {
  public:
    // Lines for the script editor output. Main thread only.
    static void displayInfo(const MString& theMessage);
    static void displayWarning(const MString& theWarning);
    static void displayError(const MString& theError);

    // Runs a script. Fails when a statement fails (an error line says why). With displayEnabled
    // the script text is echoed to the output first. Main thread only.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
    // Queues a script for the main thread, which runs it when it is next idle (here: on the next
    // pump), as executeCommand with undo off. Any thread; its result is not reported back.
    static MStatus executeCommandOnIdle(const MString& command, bool displayEnabled = false);
};
