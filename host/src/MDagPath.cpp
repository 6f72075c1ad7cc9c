/*
 * Answers DAG path queries against the shared scene. A path holds one node handle, and each query
 * looks that node up again under the lock, so a path to a deleted node or to a curve answers as
 * invalid. Calls off the main thread fail with kFailure. hasFn and transform treat a transform and
 * its camera shape as one path.
 */
#include <maya/MDagPath.h>

#include "HostState.h"

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

namespace {

// Curves live in the same node table but have no DAG place, so they never count here.
Node* liveLocked(const MObject& object) {
    Node* node = state().scene.find(object);
    return node != nullptr && node->kind != NodeKind::AnimCurve ? node : nullptr;
}

}  // namespace

// The status is success whether or not the node is live; only the return value tells.
bool MDagPath::isValid(MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::isValid")) {
        report(ReturnStatus, MStatus::kFailure);
        return false;
    }
    Lock lock(state().mutex);
    report(ReturnStatus, MStatus::kSuccess);
    return liveLocked(node_) != nullptr;
}

bool MDagPath::hasFn(MFn::Type type, MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::hasFn")) {
        report(ReturnStatus, MStatus::kFailure);
        return false;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = liveLocked(node_);
    if (node == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return false;
    }
    report(ReturnStatus, MStatus::kSuccess);
    if (standin::detail::typeIncludes(node->type, type)) {
        return true;
    }
    // A path to a transform also answers for the shape below it.
    for (std::uint64_t child : node->children) {
        Node* shape = host.scene.find(child);
        // Only camera children are checked, so a transform does not answer for child transforms.
        if (shape->kind == NodeKind::Camera && standin::detail::typeIncludes(shape->type, type)) {
            return true;
        }
    }
    return false;
}

MObject MDagPath::transform(MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::transform")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = liveLocked(node_);
    if (node == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    report(ReturnStatus, MStatus::kSuccess);
    // A transform path returns its own handle; a camera path returns its parent transform's.
    if (node->kind == NodeKind::Transform) {
        return node_;
    }
    return standin::detail::objectOf(*host.scene.find(node->parent));
}

MObject MDagPath::node(MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::node")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    Lock lock(state().mutex);
    if (liveLocked(node_) == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    report(ReturnStatus, MStatus::kSuccess);
    return node_;
}

MString MDagPath::fullPathName(MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::fullPathName")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = liveLocked(node_);
    report(ReturnStatus, node != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return node != nullptr ? MString(host.scene.fullPath(node->id).c_str()) : MString();
}

MString MDagPath::partialPathName(MStatus* ReturnStatus) const {
    if (!onMainThread("MDagPath::partialPathName")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = liveLocked(node_);
    if (node == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MString();
    }
    report(ReturnStatus, MStatus::kSuccess);
    // Every DAG node's full path, breadth-first; a tail that more than one of these ends with is
    // not unique.
    std::vector<std::string> fullPaths;
    for (std::uint64_t id : host.scene.walk(true)) {
        fullPaths.push_back(host.scene.fullPath(id));
    }
    const std::string full = host.scene.fullPath(node->id);
    // Grow the tail one level at a time until no other node's path ends with it.
    std::size_t cut = full.rfind('|');
    while (true) {
        const std::string tail = full.substr(cut);
        // The node's own path always matches, so one match means the tail is unique.
        std::size_t matches = 0;
        for (const std::string& other : fullPaths) {
            if (other.size() >= tail.size() &&
                other.compare(other.size() - tail.size(), tail.size(), tail) == 0) {
                ++matches;
            }
        }
        // Example: with "|a|cam" and "|b|cam", "|cam" matches twice, then "|a|cam" once, giving
        // "a|cam". For a root "|cam" beside "|x|cam", cut is already 0 with two matches, so the
        // full "|cam" is returned.
        if (matches <= 1 || cut == 0) {
            return MString(cut == 0 && matches > 1 ? full.c_str() : full.substr(cut + 1).c_str());
        }
        // Moves cut back to the previous bar, adding one level to the tail.
        cut = full.rfind('|', cut - 1);
    }
}
