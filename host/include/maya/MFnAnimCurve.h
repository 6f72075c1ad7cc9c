#pragma once

#include <maya/MFnDependencyNode.h>
#include <maya/MTime.h>

class MDGModifier;
class MAnimCurveChange;

// A time-to-value curve that drives one attribute.
class MFnAnimCurve : public MFnDependencyNode {
  public:
    MFnAnimCurve() = default;
    MFnAnimCurve(const MObject& object, MStatus* ReturnStatus = NULL);

    MStatus setObject(const MObject& object) override;

    // Creates a curve connected into the attribute of node and attaches to it. Fails when the
    // attribute is missing or already driven.
    MObject create(const MObject& node, const MObject& attribute, MDGModifier* modifier = NULL,
                   MStatus* ReturnStatus = NULL);
    // A key at a time that already has one replaces its value.
    MStatus addKeyframe(MTime time, double value, MAnimCurveChange* change = NULL);
    unsigned int numKeys(MStatus* ReturnStatus = NULL) const;
    MTime time(unsigned int index, MStatus* ReturnStatus = NULL) const;
    double value(unsigned int index, MStatus* ReturnStatus = NULL) const;
};
