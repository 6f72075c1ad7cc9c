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
};
