/*
 * Implements the DAG node function set on the host scene. Attaching accepts any found scene node
 * except animation curves, and each query finds object_'s node again under the host mutex after
 * the main-thread check. parent() exposes a single parent index, and duplicate() copies transforms
 * only, through duplicateLocked with an empty name argument.
 */
#include <maya/MFnDagNode.h>

#include "DuplicateNode.h"
#include "HostState.h"

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

MFnDagNode::MFnDagNode(const MObject& object, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnDagNode::setObject(object));
}

MFnDagNode::MFnDagNode(const MDagPath& path, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnDagNode::setObject(path));
}

MStatus MFnDagNode::setObject(const MObject& object) {
    if (!onMainThread("MFnDagNode::setObject")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    Node* node = state().scene.find(object);
    // Every DAG node kind; curves are dependency nodes only.
    return standin::detail::attachLocked(
        object_, object, node != nullptr && node->kind != NodeKind::AnimCurve ? node : nullptr);
}

MStatus MFnDagNode::setObject(const MDagPath& path) {
    // The path is reduced to its node object, so path attachment applies the same curve filter as
    // object attachment.
    return MFnDagNode::setObject(standin::detail::ObjectAccess::node(path));
}

MObject MFnDagNode::parent(unsigned int i, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnDagNode::parent")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = host.scene.find(object_);
    // Only index 0 is valid; a parent id of 0 stands for the world, so a top-level node reports
    // kInvalidParameter instead of returning a parent.
    if (node == nullptr || i != 0 || node->parent == 0) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    report(ReturnStatus, MStatus::kSuccess);
    return standin::detail::objectOf(*host.scene.find(node->parent));
}

MObject MFnDagNode::duplicate(bool instance, bool instanceLeaf, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnDagNode::duplicate")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    // Instanced duplication is refused with kNotImplemented before the scene is touched.
    if (instance || instanceLeaf) {
        report(ReturnStatus, MStatus::kNotImplemented);
        return MObject();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = host.scene.find(object_);
    std::string error;
    // Only transforms are copied; any other kind yields null. duplicateLocked gets an empty string
    // and an error buffer, and a null result becomes kInvalidParameter with the error text
    // dropped.
    Node* copy = node != nullptr && node->kind == NodeKind::Transform
                     ? standin::detail::duplicateLocked(node->id, std::string(), &error)
                     : nullptr;
    if (copy == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    report(ReturnStatus, MStatus::kSuccess);
    return standin::detail::objectOf(*copy);
}
