/*
 * Implements the camera function set against the shared host scene. Each call checks that it runs
 * on the main thread, takes the host mutex and looks up the camera node from the stored object_.
 * Reads and writes go through readLocked and writeLocked, which keep camera values as named
 * doubles in the node's attribute map. Attaching by path resolves a transform to its first
 * camera-kind child, so path and object attachment both end with object_ naming a camera.
 */
#include <maya/MFnCamera.h>

#include "HostState.h"

#include <cmath>

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

namespace {

// Returns null unless the object names a node of camera kind; every caller here already holds the
// host mutex.
Node* cameraLocked(const MObject& object) {
    return state().scene.find(object, NodeKind::Camera);
}

// A missing camera reports kInvalidParameter and yields 0.0; for a found camera, at() requires the
// named attribute to be present in its map.
double readLocked(const MObject& object, const char* attribute, MStatus* ReturnStatus) {
    Node* node = cameraLocked(object);
    report(ReturnStatus, node != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return node != nullptr ? node->attributes.at(attribute) : 0.0;
}

// Rejects a missing camera and NaN or infinite values, and also zero or negative values when
// positive is set; e.g. setFocalLength(0.0) returns kInvalidParameter, while
// setCenterOfInterest(0.0) is stored.
MStatus writeLocked(const MObject& object, const char* attribute, double value, bool positive) {
    Node* node = cameraLocked(object);
    if (node == nullptr || !std::isfinite(value) || (positive && value <= 0.0)) {
        return MStatus::kInvalidParameter;
    }
    // operator[] adds the entry if the node did not have it yet.
    node->attributes[attribute] = value;
    return MStatus::kSuccess;
}

}  // namespace

MFnCamera::MFnCamera(const MObject& object, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnCamera::setObject(object));
}

MFnCamera::MFnCamera(const MDagPath& path, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnCamera::setObject(path));
}

MStatus MFnCamera::setObject(const MObject& object) {
    if (!onMainThread("MFnCamera::setObject")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    return standin::detail::attachLocked(object_, object, cameraLocked(object));
}

// A path whose node is a transform attaches straight to its first child of camera kind, skipping
// the check in the object overload.
MStatus MFnCamera::setObject(const MDagPath& path) {
    if (!onMainThread("MFnCamera::setObject")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    const MObject& object = standin::detail::ObjectAccess::node(path);
    Node* node = host.scene.find(object);
    if (node != nullptr && node->kind == NodeKind::Transform) {
        for (std::uint64_t child : node->children) {
            Node* shape = host.scene.find(child);
            if (shape->kind == NodeKind::Camera) {
                object_ = standin::detail::objectOf(*shape);
                return MStatus::kSuccess;
            }
        }
    }
    // A non-transform node, or a transform with no camera child, falls through to the object
    // overload, which accepts only a camera node.
    return MFnCamera::setObject(object);
}

double MFnCamera::focalLength(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnCamera::focalLength")) {
        report(ReturnStatus, MStatus::kFailure);
        return 0.0;
    }
    Lock lock(state().mutex);
    return readLocked(object_, "focalLength", ReturnStatus);
}

MStatus MFnCamera::setFocalLength(double focalLength) {
    if (!onMainThread("MFnCamera::setFocalLength")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // Passing true makes writeLocked reject focal lengths of zero or below.
    return writeLocked(object_, "focalLength", focalLength, true);
}

double MFnCamera::centerOfInterest(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnCamera::centerOfInterest")) {
        report(ReturnStatus, MStatus::kFailure);
        return 0.0;
    }
    Lock lock(state().mutex);
    return readLocked(object_, "centerOfInterest", ReturnStatus);
}

MStatus MFnCamera::setCenterOfInterest(double dist) {
    if (!onMainThread("MFnCamera::setCenterOfInterest")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // Zero and negative distances are stored; only non-finite values are rejected.
    return writeLocked(object_, "centerOfInterest", dist, false);
}

double MFnCamera::focusDistance(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnCamera::focusDistance")) {
        report(ReturnStatus, MStatus::kFailure);
        return 0.0;
    }
    Lock lock(state().mutex);
    return readLocked(object_, "focusDistance", ReturnStatus);
}

MStatus MFnCamera::setFocusDistance(double distance) {
    if (!onMainThread("MFnCamera::setFocusDistance")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // Same rule as the center of interest: any finite distance is accepted.
    return writeLocked(object_, "focusDistance", distance, false);
}
