#pragma once

#include <maya/MArgList.h>
#include <maya/MStatus.h>

// Base of plug-in commands. The host creates an instance per invocation through the registered
// creator, calls doIt and deletes it.
class MPxCommand {
  public:
    MPxCommand() = default;
    virtual ~MPxCommand();

    virtual MStatus doIt(const MArgList& args);
    virtual bool isUndoable() const;
};
