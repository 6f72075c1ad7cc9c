/*
 * Implements the dependency node function set. It attaches to any node the scene can find, reads
 * its name, and turns attribute names into attribute objects and plugs. attribute() checks a name
 * against the node's attribute map, interns it, and encodes the node id together with the interned
 * index in a kAttribute object. findPlug builds on attribute() to pair object_ with that
 * attribute.
 */
#include <maya/MFnDependencyNode.h>

#include "HostState.h"

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::ObjectAccess;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

MFnDependencyNode::MFnDependencyNode(const MObject& object, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnDependencyNode::setObject(object));
}

MStatus MFnDependencyNode::setObject(const MObject& object) {
    if (!onMainThread("MFnDependencyNode::setObject")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // Unlike the DAG and camera sets, every node kind the scene finds is accepted, curves
    // included.
    return standin::detail::attachLocked(object_, object, state().scene.find(object));
}

MString MFnDependencyNode::name(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnDependencyNode::name")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    Lock lock(state().mutex);
    Node* node = state().scene.find(object_);
    report(ReturnStatus, node != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return node != nullptr ? MString(node->name.c_str()) : MString();
}

MObject MFnDependencyNode::attribute(const MString& attrName, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnDependencyNode::attribute")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = host.scene.find(object_);
    // A stale or null object_ fails before any name lookup.
    if (node == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    const std::string name = attrName.asChar();
    // A curve's one plug is its output.
    const bool known = node->attributes.count(name) > 0 ||
                       (node->kind == standin::detail::NodeKind::AnimCurve && name == "output");
    if (!known) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    report(ReturnStatus, MStatus::kSuccess);
    // The object carries the node id and the interned name index, and MPlug::name turns that index
    // back into text through attributeNameLocked.
    return ObjectAccess::make(node->id, MFn::kAttribute,
                              standin::detail::internAttributeLocked(name));
}

// The unnamed bool argument is ignored; lookup depends only on the name.
MPlug MFnDependencyNode::findPlug(const MString& attrName, bool, MStatus* ReturnStatus) const {
    MStatus status;
    const MObject attribute = this->attribute(attrName, &status);
    report(ReturnStatus, status);
    // A failed attribute lookup gives a default, null plug, and its status is passed on unchanged.
    return status ? MPlug(object_, attribute) : MPlug();
}
