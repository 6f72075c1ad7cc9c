/*
 * Keeps plugs in insertion order in a vector; append and clear always report success.
 */
#include <maya/MPlugArray.h>

MStatus MPlugArray::append(const MPlug& plug) {
    items_.push_back(plug);
    return MStatus::kSuccess;
}

MStatus MPlugArray::clear() {
    items_.clear();
    return MStatus::kSuccess;
}
