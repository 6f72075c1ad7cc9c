#pragma once

#include <maya/MDagPath.h>
#include <maya/MFnDependencyNode.h>

class MFnDagNode : public MFnDependencyNode {
  public:
    MFnDagNode() = default;
    MFnDagNode(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnDagNode(const MDagPath& path, MStatus* ReturnStatus = NULL);

    MStatus setObject(const MObject& object) override;
    MStatus setObject(const MDagPath& path);
    // Index 0 is the only parent; the world is not returned (a root node has none).
    MObject parent(unsigned int i, MStatus* ReturnStatus = NULL) const;
    // A copy of this transform and everything below it, as a sibling, named after it as the
    // "duplicate" command names a copy; its curves are copied too. Instances are not made:
    // instance or instanceLeaf gives kNotImplemented. Another node kind gives kInvalidParameter.
    MObject duplicate(bool instance = false, bool instanceLeaf = false,
                      MStatus* ReturnStatus = NULL) const;
};
