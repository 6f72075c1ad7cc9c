#pragma once

#include <maya/MFnDagNode.h>

// Camera shape attributes. A path to a transform works on the camera shape below it.
class MFnCamera : public MFnDagNode {
  public:
    MFnCamera() = default;
    MFnCamera(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnCamera(const MDagPath& path, MStatus* ReturnStatus = NULL);

    MStatus setObject(const MObject& object) override;
    MStatus setObject(const MDagPath& path);

    // Millimetres; a value that is not a positive finite number is refused (kInvalidParameter).
    double focalLength(MStatus* ReturnStatus = NULL) const;
    MStatus setFocalLength(double focalLength);
    double centerOfInterest(MStatus* ReturnStatus = NULL) const;
    MStatus setCenterOfInterest(double dist);
    double focusDistance(MStatus* ReturnStatus = NULL) const;
    MStatus setFocusDistance(double distance);
};
