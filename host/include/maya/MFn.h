#pragma once

// Kinds of host objects, for MObject::hasFn and DAG walk filters.
class MFn {
  public:
    enum Type {
        kInvalid = 0,
        kBase,
        kNamedObject,
        kDependencyNode,
        kDagNode,
        kTransform,
        kShape,
        kCamera,
        kAnimCurve,
        kAnimCurveTimeToAngular,
        kAnimCurveTimeToDistance,
        kAnimCurveTimeToUnitless,
        kAttribute,
        kPlugin,
        kWorld,
        kLast
    };
};
