/*
 * A function set for transform nodes, attached through an MObject or an MDagPath, that reads and
 * writes translation as an MVector and rotation as an MEulerRotation.
 */
#pragma once

#include <maya/MEulerRotation.h>
#include <maya/MFnDagNode.h>
#include <maya/MSpace.h>
#include <maya/MVector.h>

// Translate in scene units (cm), rotate in radians, XYZ order.
class MFnTransform : public MFnDagNode {
  public:
    MFnTransform() = default;
    MFnTransform(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnTransform(const MDagPath& path, MStatus* ReturnStatus = NULL);

    MStatus setObject(const MObject& object) override;
    MStatus setObject(const MDagPath& path);

    MVector getTranslation(MSpace::Space space, MStatus* ReturnStatus = NULL) const;
    MVector translation(MSpace::Space space, MStatus* ReturnStatus = NULL) const;
    MStatus setTranslation(const MVector& vec, MSpace::Space space);
    // Fills the caller's rotation and reports success only through the returned status.
    MStatus getRotation(MEulerRotation& rotation) const;
    MStatus setRotation(const MEulerRotation& rotation);
};
