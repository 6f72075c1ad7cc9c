#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

namespace standin::detail {
struct ObjectAccess;
}

// The path from the world to a DAG node. Every node has one parent, so a path is its node.
class MDagPath {
  public:
    MDagPath() = default;

    bool isValid(MStatus* ReturnStatus = NULL) const;
    bool hasFn(MFn::Type type, MStatus* ReturnStatus = NULL) const;
    // The transform above a shape, or the node itself when it is a transform.
    MObject transform(MStatus* ReturnStatus = NULL) const;
    MObject node(MStatus* ReturnStatus = NULL) const;
    // "|group1|cam1|cam1Shape"
    MString fullPathName(MStatus* ReturnStatus = NULL) const;
    // The shortest tail of the full path that names one node only.
    MString partialPathName(MStatus* ReturnStatus = NULL) const;

    bool operator==(const MDagPath& other) const { return node_ == other.node_; }
    bool operator!=(const MDagPath& other) const { return !(*this == other); }

  private:
    friend struct standin::detail::ObjectAccess;
    MObject node_;
};
