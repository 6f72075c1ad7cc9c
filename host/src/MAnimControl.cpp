#include <maya/MAnimControl.h>

#include "HostState.h"

#include <cmath>

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::state;

namespace {

MTime inUiUnitLocked(const MTime& time) {
    const MTime::Unit unit = state().uiUnit;
    return MTime(time.as(unit), unit);
}

bool validLocked(const MTime& time) {
    return standin::unitsPerSecond(time.unit()) > 0.0 && std::isfinite(time.value());
}

}  // namespace

bool MAnimControl::isPlaying() {
    Lock lock(state().mutex);
    return state().playing;
}

MTime MAnimControl::currentTime() {
    Lock lock(state().mutex);
    return inUiUnitLocked(state().currentTime);
}

MStatus MAnimControl::setCurrentTime(const MTime& time) {
    {
        Lock lock(state().mutex);
        if (!validLocked(time)) {
            return MStatus::kInvalidParameter;
        }
        state().currentTime = inUiUnitLocked(time);
    }
    standin::detail::fireEvent("timeChanged");
    return MStatus::kSuccess;
}

MTime MAnimControl::minTime() {
    Lock lock(state().mutex);
    return inUiUnitLocked(state().minTime);
}

MTime MAnimControl::maxTime() {
    Lock lock(state().mutex);
    return inUiUnitLocked(state().maxTime);
}

MStatus MAnimControl::setMinTime(MTime newTime) {
    Lock lock(state().mutex);
    if (!validLocked(newTime) || newTime.as(state().uiUnit) > state().maxTime.value()) {
        return MStatus::kInvalidParameter;
    }
    state().minTime = inUiUnitLocked(newTime);
    return MStatus::kSuccess;
}

MStatus MAnimControl::setMaxTime(MTime newTime) {
    Lock lock(state().mutex);
    if (!validLocked(newTime) || newTime.as(state().uiUnit) < state().minTime.value()) {
        return MStatus::kInvalidParameter;
    }
    state().maxTime = inUiUnitLocked(newTime);
    return MStatus::kSuccess;
}

MStatus MAnimControl::playForward() {
    HostState& host = state();
    Lock lock(host.mutex);
    if (!host.playing) {
        host.playing = true;
        standin::detail::restartPlaybackLocked();
    }
    return MStatus::kSuccess;
}

MStatus MAnimControl::stop() {
    Lock lock(state().mutex);
    state().playing = false;
    return MStatus::kSuccess;
}
