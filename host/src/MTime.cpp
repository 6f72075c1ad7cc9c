/*
 * Stores a time as a value plus a unit and converts between units through the host's
 * units-per-second rates. The host's UI unit is read and changed only on the main thread, under
 * the host mutex. Changing the UI unit also converts the current time and playback range, then
 * restarts playback.
 */
#include <maya/MTime.h>

#include "HostState.h"

using standin::detail::onMainThread;

MTime::MTime(double value, Unit unit) : value_(value), unit_(unit) {}

// Scales by the ratio of rates. With a source unit of 24 per second and a target of 48, a value of
// 12 gives 12 * 48 / 24 = 24. A unit with no positive rate gives 0.
double MTime::as(Unit unit) const {
    if (unit == unit_) {
        return value_;
    }
    const double from = standin::unitsPerSecond(unit_);
    const double to = standin::unitsPerSecond(unit);
    if (from <= 0.0 || to <= 0.0) {
        return 0.0;
    }
    return value_ * to / from;
}

MStatus MTime::setValue(double value) {
    value_ = value;
    return MStatus::kSuccess;
}

// The value is converted before the unit changes, so the instant stays the same; an unknown unit
// is refused and nothing changes.
MStatus MTime::setUnit(Unit unit) {
    if (standin::unitsPerSecond(unit) <= 0.0) {
        return MStatus::kInvalidParameter;
    }
    value_ = as(unit);
    unit_ = unit;
    return MStatus::kSuccess;
}

// Off the main thread this returns kFilm and does not touch host state.
MTime::Unit MTime::uiUnit() {
    if (!onMainThread("MTime::uiUnit")) {
        return kFilm;
    }
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    return host.uiUnit;
}

MStatus MTime::setUIUnit(Unit unit) {
    if (!onMainThread("MTime::setUIUnit")) {
        return MStatus::kFailure;
    }
    if (standin::unitsPerSecond(unit) <= 0.0) {
        return MStatus::kInvalidParameter;
    }
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    // The current time and the range keep their instants and are shown in the new unit.
    host.uiUnit = unit;
    host.currentTime.setUnit(unit);
    host.minTime.setUnit(unit);
    host.maxTime.setUnit(unit);
    // Runs with the lock still held, after all three times are in the new unit.
    standin::detail::restartPlaybackLocked();
    return MStatus::kSuccess;
}
