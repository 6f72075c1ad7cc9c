/*
 * Takes a snapshot of the scene at reset(): the walk's node ids are read once under the host
 * mutex, filtered by API type, and stored as objects. isDone, next, getPath and currentItem then
 * work only on that snapshot and its index without touching the scene, so nodes added after
 * reset() stay unseen until reset() runs again.
 */
#include <maya/MItDag.h>

#include "HostState.h"

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::onMainThread;
using standin::detail::state;

MItDag::MItDag(TraversalType type, MFn::Type filter, MStatus* ReturnStatus)
    : type_(type), filter_(filter) {
    // An unknown traversal type falls back to depth-first and returns before reset(), so no nodes
    // are collected.
    if (type != kDepthFirst && type != kBreadthFirst) {
        type_ = kDepthFirst;
        standin::detail::report(ReturnStatus, MStatus::kInvalidParameter);
        return;
    }
    standin::detail::report(ReturnStatus, reset());
}

MStatus MItDag::reset() {
    if (!onMainThread("MItDag::reset")) {
        items_.clear();
        index_ = 0;
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    items_.clear();
    index_ = 0;
    for (std::uint64_t id : host.scene.walk(type_ == kBreadthFirst)) {
        const standin::detail::Node& node = *host.scene.find(id);
        // kInvalid means no filter; otherwise typeIncludes decides, the same test hasFn uses.
        if (filter_ == MFn::kInvalid || standin::detail::typeIncludes(node.type, filter_)) {
            items_.push_back(standin::detail::objectOf(node));
        }
    }
    return MStatus::kSuccess;
}

bool MItDag::isDone(MStatus* ReturnStatus) const {
    standin::detail::report(ReturnStatus, MStatus::kSuccess);
    return index_ >= items_.size();
}

MStatus MItDag::next() {
    // Stepping past the end fails, so the index never goes beyond items_.size().
    if (index_ >= items_.size()) {
        return MStatus::kFailure;
    }
    ++index_;
    return MStatus::kSuccess;
}

MStatus MItDag::getPath(MDagPath& path) const {
    if (index_ >= items_.size()) {
        return MStatus::kFailure;
    }
    path = standin::detail::ObjectAccess::path(items_[index_]);
    return MStatus::kSuccess;
}

MObject MItDag::currentItem(MStatus* ReturnStatus) const {
    if (index_ >= items_.size()) {
        standin::detail::report(ReturnStatus, MStatus::kFailure);
        return MObject();
    }
    standin::detail::report(ReturnStatus, MStatus::kSuccess);
    return items_[index_];
}
