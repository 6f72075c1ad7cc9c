/*
 * Holds a command's argument list: addArg appends and returns the list for chaining, and asString
 * reads by index, giving an empty string and kInvalidParameter past the end.
 */
#include <maya/MArgList.h>

unsigned int MArgList::length(MStatus* ReturnStatus) const {
    if (ReturnStatus != nullptr) {
        *ReturnStatus = MStatus::kSuccess;
    }
    return static_cast<unsigned int>(args_.size());
}

MString MArgList::asString(unsigned int index, MStatus* ReturnStatus) const {
    const bool ok = index < args_.size();
    if (ReturnStatus != nullptr) {
        *ReturnStatus = ok ? MStatus::kSuccess : MStatus::kInvalidParameter;
    }
    return ok ? args_[index] : MString();
}

MArgList& MArgList::addArg(const MString& arg) {
    args_.push_back(arg);
    return *this;
}
