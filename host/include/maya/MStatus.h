/*
 * The result code of host calls: kSuccess is success and every other code is a failure, tested
 * with error() or by converting to bool.
 */
#pragma once

#include <maya/MString.h>
#include <maya/MTypes.h>

class MStatus {
  public:
    enum MStatusCode {
        kSuccess = 0,
        kFailure,
        kInsufficientMemory,
        kInvalidParameter,
        kLicenseFailure,
        kUnknownParameter,
        kNotImplemented,
        kNotFound,
        kEndOfFile
    };

    MStatus() = default;
    // Implicit, so a function returning MStatus can return a code such as kFailure directly.
    MStatus(MStatusCode code) : code_(code) {}

    bool error() const { return code_ != kSuccess; }
    MStatusCode statusCode() const { return code_; }
    // A short text naming the code, for error lines.
    MString errorString() const;
    void clear() { code_ = kSuccess; }
    // Explicit, so a status works in an if but never converts silently to bool elsewhere.
    explicit operator bool() const { return code_ == kSuccess; }
    bool operator==(const MStatus& other) const { return code_ == other.code_; }
    bool operator==(MStatusCode code) const { return code_ == code; }
    bool operator!=(const MStatus& other) const { return code_ != other.code_; }
    bool operator!=(MStatusCode code) const { return code_ != code; }

  private:
    MStatusCode code_ = kSuccess;
};
