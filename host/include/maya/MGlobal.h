#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MGlobal {
  public:
    // Lines for the script editor output. Any thread.
    static void displayInfo(const MString& theMessage);
    static void displayWarning(const MString& theWarning);
    static void displayError(const MString& theError);

    // Runs a script. Fails when a statement fails (an error line says why). With displayEnabled
    // the script text is echoed to the output first.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
};
