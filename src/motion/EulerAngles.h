#pragma once

// Quaternion and rotation-matrix conversion to Euler angles for a given axis order.
// Pure functions: no state, callable from any thread.

// An axis order packed into one int, low bit first: frame (0 static axes, 1 rotating axes),
// repetition (0 three different axes, 1 first axis repeated as last), parity (0 even, 1 odd),
// then the inner-axis selector in bits 3-4. The names below are the codes the system uses; any
// code built with EulerOrderCode() is accepted.
enum EulerOrder : int {
    // R = Rz(z)·Ry(y)·Rx(x): inner axis X, even, no repetition, static axes.
    EulerOrderXYZStatic = 0,
    // R = Rx(x)·Ry(y)·Rz(z): inner axis Z, odd, no repetition, rotating axes.
    EulerOrderXYZRotating = 21,
};

// innerAxis 0 = X, 1 = Y, 2 = Z; parity, repetition and frame are 0 or 1.
constexpr int EulerOrderCode(int innerAxis, int parity, int repetition, int frame) {
    return (((innerAxis * 2 + parity) * 2 + repetition) * 2) + frame;
}

// Angles in radians; w holds the order code they were computed for.
struct EulerAngles {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Orientation as streamed: components in the order qx, qy, qz, qw. Need not be normalised.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// 4 x 4, row-major, M[row][column], acting on column vectors.
using RotationMatrix = float[4][4];

// Only bits 0-4 of `order` are used. A zero quaternion counts as the identity.
EulerAngles EulerFromQuaternion(const Quaternion& q, int order);
EulerAngles EulerFromQuaternion(float qx, float qy, float qz, float qw, int order);
EulerAngles EulerFromMatrix(const RotationMatrix& m, int order);
