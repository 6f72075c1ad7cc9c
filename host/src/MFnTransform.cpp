/*
 * Implements the transform function set over the host scene, keeping translation and XYZ Euler
 * rotation as six named doubles on each transform node. World-space values come from
 * worldFrameLocked, which follows parent links up to the world and composes each ancestor
 * transform's rotation and translation; ancestors that are not transforms add nothing. Setting a
 * world translation inverts the parent frame with a transposed rotation to get the local value.
 * Every public call checks for the main thread and holds the host mutex while it reads or writes
 * the node.
 */
#include <maya/MFnTransform.h>

#include "HostState.h"

#include <array>
#include <cmath>

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Rotation of a transform with XYZ order: X first, then Y, then Z (column vectors: Rz Ry Rx).
Matrix rotationOf(const Node& node) {
    // The angles go straight into cos and sin, so they are stored in radians.
    const double cx = std::cos(node.attributes.at("rotateX"));
    const double sx = std::sin(node.attributes.at("rotateX"));
    const double cy = std::cos(node.attributes.at("rotateY"));
    const double sy = std::sin(node.attributes.at("rotateY"));
    const double cz = std::cos(node.attributes.at("rotateZ"));
    const double sz = std::sin(node.attributes.at("rotateZ"));
    // The entries are the product Rz·Ry·Rx; with only rotateZ = π/2, this matrix maps (1,0,0) to
    // (0,1,0).
    return {{{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
             {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
             {-sy, sx * cy, cx * cy}}};
}

MVector rotateBy(const Matrix& m, const MVector& v) {
    // Multiplies the matrix by the column vector v, row by row.
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    // r starts at zero, so each entry sums exactly the three products for its row and column.
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                r[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return r;
}

MVector localTranslation(const Node& node) {
    return {node.attributes.at("translateX"), node.attributes.at("translateY"),
            node.attributes.at("translateZ")};
}

// World rotation and position of a node's frame (the world itself for 0).
void worldFrameLocked(std::uint64_t id, Matrix* rotation, MVector* position) {
    *rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    *position = {};
    // An id the scene cannot find leaves the identity frame at the origin, which also ends the
    // recursion.
    Node* node = state().scene.find(id);
    if (node == nullptr) {
        return;
    }
    // The parent's frame is built first, so ancestors are applied from the world downward.
    worldFrameLocked(node->parent, rotation, position);
    if (node->kind != NodeKind::Transform) {
        return;
    }
    // The local offset is turned by the parent's rotation before the node's own rotation is
    // appended on the right; e.g. a parent rotated π/2 about Z at (1,0,0) with a child at
    // translate (1,0,0) puts the child at world (1,1,0).
    const MVector offset = rotateBy(*rotation, localTranslation(*node));
    *position = {position->x + offset.x, position->y + offset.y, position->z + offset.z};
    *rotation = multiply(*rotation, rotationOf(*node));
}

Node* transformLocked(const MObject& object) {
    return state().scene.find(object, NodeKind::Transform);
}

}  // namespace

MFnTransform::MFnTransform(const MObject& object, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnTransform::setObject(object));
}

MFnTransform::MFnTransform(const MDagPath& path, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnTransform::setObject(path));
}

MStatus MFnTransform::setObject(const MObject& object) {
    if (!onMainThread("MFnTransform::setObject")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    return standin::detail::attachLocked(object_, object, transformLocked(object));
}

MStatus MFnTransform::setObject(const MDagPath& path) {
    return MFnTransform::setObject(standin::detail::ObjectAccess::node(path));
}

MVector MFnTransform::getTranslation(MSpace::Space space, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnTransform::getTranslation")) {
        report(ReturnStatus, MStatus::kFailure);
        return {};
    }
    Lock lock(state().mutex);
    Node* node = transformLocked(object_);
    // kInvalid and kLast are rejected; every other space except kWorld returns the stored local
    // translation.
    if (node == nullptr || space == MSpace::kInvalid || space == MSpace::kLast) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return {};
    }
    report(ReturnStatus, MStatus::kSuccess);
    if (space != MSpace::kWorld) {
        return localTranslation(*node);
    }
    Matrix rotation;
    MVector position;
    // The node's own frame already includes its translation, so the frame's position is the world
    // translation.
    worldFrameLocked(node->id, &rotation, &position);
    return position;
}

MVector MFnTransform::translation(MSpace::Space space, MStatus* ReturnStatus) const {
    // Alias of getTranslation with the same checks and results.
    return getTranslation(space, ReturnStatus);
}

MStatus MFnTransform::setTranslation(const MVector& vec, MSpace::Space space) {
    if (!onMainThread("MFnTransform::setTranslation")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    Node* node = transformLocked(object_);
    if (node == nullptr || space == MSpace::kInvalid || space == MSpace::kLast) {
        return MStatus::kInvalidParameter;
    }
    MVector local = vec;
    if (space == MSpace::kWorld) {
        Matrix rotation;
        MVector position;
        // Uses the parent's frame, not the node's, because the node's own translation is the value
        // being solved for; e.g. parent rotated π/2 about Z at (1,0,0) and target (1,1,0) give d =
        // (0,1,0) and local (1,0,0).
        worldFrameLocked(node->parent, &rotation, &position);
        const MVector d{vec.x - position.x, vec.y - position.y, vec.z - position.z};
        // The inverse of a rotation is its transpose.
        local = {rotation[0][0] * d.x + rotation[1][0] * d.y + rotation[2][0] * d.z,
                 rotation[0][1] * d.x + rotation[1][1] * d.y + rotation[2][1] * d.z,
                 rotation[0][2] * d.x + rotation[1][2] * d.y + rotation[2][2] * d.z};
    }
    // Only the local translation is written; the rotation entries stay as they were.
    node->attributes["translateX"] = local.x;
    node->attributes["translateY"] = local.y;
    node->attributes["translateZ"] = local.z;
    return MStatus::kSuccess;
}

MStatus MFnTransform::getRotation(MEulerRotation& rotation) const {
    if (!onMainThread("MFnTransform::getRotation")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    Node* node = transformLocked(object_);
    if (node == nullptr) {
        return MStatus::kInvalidParameter;
    }
    // operator[] inserts 0.0 for any rotate entry a transform lacks, and the values come back as
    // radians tagged with XYZ order.
    rotation = MEulerRotation(node->attributes["rotateX"], node->attributes["rotateY"],
                              node->attributes["rotateZ"], MEulerRotation::kXYZ);
    return MStatus::kSuccess;
}

MStatus MFnTransform::setRotation(const MEulerRotation& rotation) {
    if (!onMainThread("MFnTransform::setRotation")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    Node* node = transformLocked(object_);
    if (node == nullptr) {
        return MStatus::kInvalidParameter;
    }
    // Transforms here always rotate in XYZ order; reordering other orders is not offered.
    if (rotation.order != MEulerRotation::kXYZ) {
        return MStatus::kNotImplemented;
    }
    // The angles are stored as given, with no range wrapping.
    node->attributes["rotateX"] = rotation.x;
    node->attributes["rotateY"] = rotation.y;
    node->attributes["rotateZ"] = rotation.z;
    return MStatus::kSuccess;
}
