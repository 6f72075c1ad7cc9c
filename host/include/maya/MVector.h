/*
 * A three-component double vector; z defaults to 0 in the two-argument constructor.
 */
#pragma once

class MVector {
  public:
    MVector() = default;
    MVector(double xx, double yy, double zz = 0.0) : x(xx), y(yy), z(zz) {}

    /* Compares components exactly, with no tolerance. */
    bool operator==(const MVector& other) const {
        return x == other.x && y == other.y && z == other.z;
    }
    bool operator!=(const MVector& other) const { return !(*this == other); }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
