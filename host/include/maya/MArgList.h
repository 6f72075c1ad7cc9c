#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

#include <vector>

// Arguments of a command invocation. Commands run by the stand-in host get an empty list.
class MArgList {
  public:
    MArgList() = default;

    unsigned int length(MStatus* ReturnStatus = NULL) const;
    MString asString(unsigned int index, MStatus* ReturnStatus = NULL) const;
    MArgList& addArg(const MString& arg);

  private:
    std::vector<MString> args_;
};
