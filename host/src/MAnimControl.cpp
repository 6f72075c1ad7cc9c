/*
 * Gives main-thread access to the shared time line: the current time, the playback range and the
 * playing flag. Each call first checks the main thread and fails without touching the state
 * otherwise, then works under the state's mutex. Times are stored and returned in the UI unit, so
 * callers may pass any unit.
 */
#include <maya/MAnimControl.h>

#include "HostState.h"

#include <cmath>

using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::onMainThread;
using standin::detail::state;

namespace {

// Keeps the length and changes the unit: with kFilm as the UI unit, 0.5 seconds comes back as 12.
MTime inUiUnitLocked(const MTime& time) {
    const MTime::Unit unit = state().uiUnit;
    return MTime(time.as(unit), unit);
}

// Rejects a unit with no positive rate per second and a NaN or infinite value before anything
// changes.
bool validLocked(const MTime& time) {
    return standin::unitsPerSecond(time.unit()) > 0.0 && std::isfinite(time.value());
}

}  // namespace

bool MAnimControl::isPlaying() {
    if (!onMainThread("MAnimControl::isPlaying")) {
        return false;
    }
    Lock lock(state().mutex);
    return state().playing;
}

MTime MAnimControl::currentTime() {
    if (!onMainThread("MAnimControl::currentTime")) {
        return MTime();
    }
    Lock lock(state().mutex);
    return inUiUnitLocked(state().currentTime);
}

MStatus MAnimControl::setCurrentTime(const MTime& time) {
    if (!onMainThread("MAnimControl::setCurrentTime")) {
        return MStatus::kFailure;
    }
    {
        Lock lock(state().mutex);
        if (!validLocked(time)) {
            return MStatus::kInvalidParameter;
        }
        state().currentTime = inUiUnitLocked(time);
        // Curve-driven attributes are updated under the lock, before any callback can see the new
        // time.
        standin::detail::evaluateCurvesLocked();
    }
    // Fired only after the lock is released, because the mutex is never held while a callback runs
    // and callbacks may call back into the host.
    standin::detail::fireEvent("timeChanged");
    return MStatus::kSuccess;
}

MTime MAnimControl::minTime() {
    if (!onMainThread("MAnimControl::minTime")) {
        return MTime();
    }
    Lock lock(state().mutex);
    return inUiUnitLocked(state().minTime);
}

MTime MAnimControl::maxTime() {
    if (!onMainThread("MAnimControl::maxTime")) {
        return MTime();
    }
    Lock lock(state().mutex);
    return inUiUnitLocked(state().maxTime);
}

MStatus MAnimControl::setMinTime(MTime newTime) {
    if (!onMainThread("MAnimControl::setMinTime")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    // The stored maximum is already in the UI unit, so its value() is compared directly; a minimum
    // equal to the maximum is allowed.
    if (!validLocked(newTime) || newTime.as(state().uiUnit) > state().maxTime.value()) {
        return MStatus::kInvalidParameter;
    }
    state().minTime = inUiUnitLocked(newTime);
    return MStatus::kSuccess;
}

MStatus MAnimControl::setMaxTime(MTime newTime) {
    if (!onMainThread("MAnimControl::setMaxTime")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    if (!validLocked(newTime) || newTime.as(state().uiUnit) < state().minTime.value()) {
        return MStatus::kInvalidParameter;
    }
    state().maxTime = inUiUnitLocked(newTime);
    return MStatus::kSuccess;
}

MStatus MAnimControl::playForward() {
    if (!onMainThread("MAnimControl::playForward")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    // Only a change from stopped to playing restarts the step count, so a repeated playForward
    // keeps the frame schedule.
    if (!host.playing) {
        host.playing = true;
        standin::detail::restartPlaybackLocked();
    }
    return MStatus::kSuccess;
}

MStatus MAnimControl::stop() {
    if (!onMainThread("MAnimControl::stop")) {
        return MStatus::kFailure;
    }
    Lock lock(state().mutex);
    state().playing = false;
    return MStatus::kSuccess;
}
