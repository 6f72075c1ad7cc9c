/*
 * Works on animation curves in the shared scene. setObject or create attaches the set to a curve;
 * each later call finds that curve again under the lock and gives kInvalidParameter once it is
 * gone. create ties a new curve to one existing, undriven attribute and links both ways. Keys stay
 * sorted by time in seconds.
 */
#include <maya/MFnAnimCurve.h>

#include "HostState.h"

#include <algorithm>
#include <cmath>

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::Node;
using standin::detail::NodeKind;
using standin::detail::ObjectAccess;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

namespace {

Node* curveLocked(const MObject& object) {
    return state().scene.find(object, NodeKind::AnimCurve);
}

// Picks the type by name prefix: "translateX" gives a distance curve, "rotateY" an angular one,
// and "scaleZ" or "visibility" a unitless one.
MFn::Type curveTypeFor(const std::string& attribute) {
    if (attribute.rfind("translate", 0) == 0) {
        return MFn::kAnimCurveTimeToDistance;
    }
    if (attribute.rfind("rotate", 0) == 0) {
        return MFn::kAnimCurveTimeToAngular;
    }
    return MFn::kAnimCurveTimeToUnitless;
}

}  // namespace

MFnAnimCurve::MFnAnimCurve(const MObject& object, MStatus* ReturnStatus) {
    report(ReturnStatus, MFnAnimCurve::setObject(object));
}

MStatus MFnAnimCurve::setObject(const MObject& object) {
    if (!onMainThread("MFnAnimCurve::setObject")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // A handle naming no live curve is cleared, so the set never keeps a stale object.
    return standin::detail::attachLocked(object_, object, curveLocked(object));
}

MObject MFnAnimCurve::create(const MObject& node, const MObject& attribute, MDGModifier*,
                             MStatus* ReturnStatus) {
    if (!onMainThread("MFnAnimCurve::create")) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    Node* target = host.scene.find(node);
    const std::string name = standin::detail::attributeNameLocked(ObjectAccess::aux(attribute));
    // The node must be a live non-curve node, the handle an attribute handle, and the attribute
    // one the node already has.
    if (target == nullptr || target->kind == NodeKind::AnimCurve ||
        attribute.apiType() != MFn::kAttribute || target->attributes.count(name) == 0) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MObject();
    }
    // Like a connection made without forcing, an attribute that is already driven is refused.
    if (target->drivenBy.count(name) > 0) {
        report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    const std::string targetName = target->name;
    const std::uint64_t targetId = target->id;
    // Example: driving "translateX" of "box" makes a distance curve named from "box_translateX",
    // made unique by uniqueCurveName.
    Node* curve = host.scene.addCurve(curveTypeFor(name),
                                      host.scene.uniqueCurveName(targetName + "_" + name));
    // Both ends are linked: the curve records its target, and drivenBy maps the attribute to the
    // curve, which a later create checks to refuse a second driver.
    curve->drivesNode = targetId;
    curve->drivesAttribute = name;
    host.scene.find(targetId)->drivenBy[name] = curve->id;
    // The new curve becomes the set's object, so keys can be added at once.
    object_ = standin::detail::objectOf(*curve);
    report(ReturnStatus, MStatus::kSuccess);
    return object_;
}

MStatus MFnAnimCurve::addKeyframe(MTime time, double value, MAnimCurveChange*) {
    if (!onMainThread("MFnAnimCurve::addKeyframe")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    Node* curve = curveLocked(object_);
    // Needs a live curve, a unit with a positive rate, and a finite time and value; nothing
    // changes otherwise.
    if (curve == nullptr || standin::unitsPerSecond(time.unit()) <= 0.0 ||
        !std::isfinite(time.value()) || !std::isfinite(value)) {
        return MStatus::kInvalidParameter;
    }
    const double seconds = time.as(MTime::kSeconds);
    // Compares in seconds, so keys given in different units still sort together; inserting before
    // the found key keeps the order.
    auto it = std::find_if(
        curve->keys.begin(), curve->keys.end(),
        [&](const standin::CurveKey& key) { return key.time.as(MTime::kSeconds) >= seconds; });
    // Keys closer than a microsecond are the same key.
    if (it != curve->keys.end() && std::fabs(it->time.as(MTime::kSeconds) - seconds) < 1e-6) {
        // Example: a key at 1 second, then one at 24 film frames, replaces the value and keeps the
        // first key's time and unit.
        it->value = value;
    } else {
        curve->keys.insert(it, {time, value});
    }
    return MStatus::kSuccess;
}

unsigned int MFnAnimCurve::numKeys(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnAnimCurve::numKeys")) {
        report(ReturnStatus, MStatus::kFailure);
        return 0;
    }
    Lock lock(state().mutex);
    Node* curve = curveLocked(object_);
    // A lost curve reports kInvalidParameter and zero keys.
    report(ReturnStatus, curve != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return curve != nullptr ? static_cast<unsigned int>(curve->keys.size()) : 0;
}

MTime MFnAnimCurve::time(unsigned int index, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnAnimCurve::time")) {
        report(ReturnStatus, MStatus::kFailure);
        return MTime();
    }
    Lock lock(state().mutex);
    Node* curve = curveLocked(object_);
    // Indexes run from 0 to numKeys() - 1 in time order.
    if (curve == nullptr || index >= curve->keys.size()) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return MTime();
    }
    report(ReturnStatus, MStatus::kSuccess);
    // Returned in the unit it was added with, not converted.
    return curve->keys[index].time;
}

double MFnAnimCurve::value(unsigned int index, MStatus* ReturnStatus) const {
    if (!onMainThread("MFnAnimCurve::value")) {
        report(ReturnStatus, MStatus::kFailure);
        return 0.0;
    }
    Lock lock(state().mutex);
    Node* curve = curveLocked(object_);
    // 0.0 on failure is also a valid key value, so only the status tells them apart.
    if (curve == nullptr || index >= curve->keys.size()) {
        report(ReturnStatus, MStatus::kInvalidParameter);
        return 0.0;
    }
    report(ReturnStatus, MStatus::kSuccess);
    return curve->keys[index].value;
}
