#pragma once

#include <maya/MFn.h>

#include <cstdint>

namespace standin::detail {
struct ObjectAccess;
}

// A handle on a host object. It stays valid as a value after the object is deleted; function sets
// attached to a deleted object fail with a failing MStatus.
class MObject {
  public:
    MObject() = default;

    bool isNull() const { return id_ == 0; }
    bool hasFn(MFn::Type type) const;
    MFn::Type apiType() const { return type_; }

    bool operator==(const MObject& other) const {
        return id_ == other.id_ && type_ == other.type_ && aux_ == other.aux_;
    }
    bool operator!=(const MObject& other) const { return !(*this == other); }

    static const MObject kNullObj;

  private:
    friend struct standin::detail::ObjectAccess;
    std::uint64_t id_ = 0;
    MFn::Type type_ = MFn::kInvalid;
    std::uint32_t aux_ = 0;  // attribute objects: the interned attribute name
};
