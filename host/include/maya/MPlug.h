#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

class MPlugArray;

namespace standin::detail {
struct ObjectAccess;
}

// One attribute of one node.
class MPlug {
  public:
    MPlug() = default;
    MPlug(const MObject& node, const MObject& attribute);

    bool isNull(MStatus* ReturnStatus = NULL) const;
    MObject node(MStatus* ReturnStatus = NULL) const;
    MObject attribute(MStatus* ReturnStatus = NULL) const;
    // "node.attribute"
    MString name(MStatus* ReturnStatus = NULL) const;
    // asDst: the plugs that drive this one; asSrc: the plugs this one drives. True when any.
    bool connectedTo(MPlugArray& array, bool asDst, bool asSrc, MStatus* ReturnStatus = NULL) const;

  private:
    friend struct standin::detail::ObjectAccess;
    MObject node_;
    MObject attribute_;
};
