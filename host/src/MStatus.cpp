/*
 * Turns a status code into the host's message text: the code's name in parentheses, then a short
 * description.
 */
#include <maya/MStatus.h>

MString MStatus::errorString() const {
    switch (code_) {
        case kSuccess:
            return "(kSuccess): No error";
        case kFailure:
            return "(kFailure): Operation failed";
        case kInsufficientMemory:
            return "(kInsufficientMemory): Out of memory";
        case kInvalidParameter:
            return "(kInvalidParameter): Invalid parameter or object";
        case kLicenseFailure:
            return "(kLicenseFailure): No licence";
        case kUnknownParameter:
            return "(kUnknownParameter): Unknown parameter";
        case kNotImplemented:
            return "(kNotImplemented): Not implemented";
        case kNotFound:
            return "(kNotFound): Object not found";
        case kEndOfFile:
            return "(kEndOfFile): End of file";
    }
    // The switch has no default case, so any code value it does not list falls through to this
    // generic text instead of returning garbage.
    return "(unknown status)";
}
