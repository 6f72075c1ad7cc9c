/*
 * Keeps strings in insertion order in a vector; append and clear always report success.
 */
#include <maya/MStringArray.h>

MStatus MStringArray::append(const MString& item) {
    items_.push_back(item);
    return MStatus::kSuccess;
}

MStatus MStringArray::clear() {
    items_.clear();
    return MStatus::kSuccess;
}
