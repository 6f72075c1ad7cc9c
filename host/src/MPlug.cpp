/*
 * Implements plugs as a pair of node and attribute objects, where the attribute object's aux value
 * is an interned attribute name. Names are turned back into text under the host mutex. connectedTo
 * reads the scene's animation-curve links: a driven node's drivenBy map gives the curve feeding
 * it, and a curve's drivesNode and drivesAttribute give its target.
 */
#include <maya/MPlug.h>

#include <maya/MPlugArray.h>

#include "HostState.h"

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::ObjectAccess;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

// No lookup happens here; a plug counts as null when either half is null.
MPlug::MPlug(const MObject& node, const MObject& attribute) : node_(node), attribute_(attribute) {}

bool MPlug::isNull(MStatus* ReturnStatus) const {
    report(ReturnStatus, MStatus::kSuccess);
    return node_.isNull() || attribute_.isNull();
}

MObject MPlug::node(MStatus* ReturnStatus) const {
    report(ReturnStatus, node_.isNull() ? MStatus::kInvalidParameter : MStatus::kSuccess);
    return node_;
}

MObject MPlug::attribute(MStatus* ReturnStatus) const {
    report(ReturnStatus, attribute_.isNull() ? MStatus::kInvalidParameter : MStatus::kSuccess);
    return attribute_;
}

MString MPlug::name(MStatus* ReturnStatus) const {
    if (!onMainThread("MPlug::name")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = host.scene.find(node_);
    if (node == nullptr) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MString();
    }
    report(ReturnStatus, MStatus::kSuccess);
    // E.g. a node named cube with attribute translateX gives cube.translateX.
    const std::string name =
        node->name + "." + standin::detail::attributeNameLocked(ObjectAccess::aux(attribute_));
    return MString(name.c_str());
}

bool MPlug::connectedTo(MPlugArray& array, bool asDst, bool asSrc, MStatus* ReturnStatus) const {
    if (!onMainThread("MPlug::connectedTo")) {
        array.clear();
        report(ReturnStatus, MStatus::kFailure);
        return false;
    }
    // The array is cleared first, so callers never see stale entries, even when the call fails.
    array.clear();
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = host.scene.find(node_);
    if (node == nullptr || attribute_.isNull()) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return false;
    }
    report(ReturnStatus, MStatus::kSuccess);
    const std::string attribute =
        standin::detail::attributeNameLocked(ObjectAccess::aux(attribute_));
    // As a destination, each attribute has at most one driving curve, which is reported through
    // that curve's output attribute.
    if (asDst) {
        auto it = node->drivenBy.find(attribute);
        if (it != node->drivenBy.end()) {
            const Node& curve = *host.scene.find(it->second);
            const MObject output = ObjectAccess::make(
                curve.id, MFn::kAttribute, standin::detail::internAttributeLocked("output"));
            array.append(MPlug(standin::detail::objectOf(curve), output));
        }
    }
    // As a source, only a curve's output plug drives anything, and each curve records a single
    // target; a target the scene cannot find adds nothing.
    if (asSrc && node->kind == NodeKind::AnimCurve && attribute == "output") {
        if (Node* driven = host.scene.find(node->drivesNode)) {
            const MObject input =
                ObjectAccess::make(driven->id, MFn::kAttribute,
                                   standin::detail::internAttributeLocked(node->drivesAttribute));
            array.append(MPlug(standin::detail::objectOf(*driven), input));
        }
    }
    // Returns true only when a connection was found, while the status reports success either way.
    return array.length() > 0;
}
