#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>

// Base of the function sets: holds the object they work on.
class MFnBase {
  public:
    virtual ~MFnBase() = default;

    bool hasObj(MFn::Type type) const { return object_.hasFn(type); }
    MObject object(MStatus* ReturnStatus = NULL) const;
    virtual MStatus setObject(const MObject& object);

  protected:
    MFnBase() = default;
    MObject object_;
};
