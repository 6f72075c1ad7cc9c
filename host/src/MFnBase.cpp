/*
 * Keeps the wrapped object for function sets. object() reports kInvalidParameter when that object
 * is null, and setObject accepts any object.
 */
#include <maya/MFnBase.h>

MObject MFnBase::object(MStatus* ReturnStatus) const {
    if (ReturnStatus != nullptr) {
        *ReturnStatus = object_.isNull() ? MStatus::kInvalidParameter : MStatus::kSuccess;
    }
    return object_;
}

MStatus MFnBase::setObject(const MObject& object) {
    object_ = object;
    return MStatus::kSuccess;
}
