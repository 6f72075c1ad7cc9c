#include <maya/MTimerMessage.h>

#include "HostState.h"

#include <cmath>

using standin::detail::onMainThread;

MCallbackId MTimerMessage::addTimerCallback(float period, MMessage::MElapsedTimeFunction func,
                                            void* clientData, MStatus* ReturnStatus) {
    if (!onMainThread("MTimerMessage::addTimerCallback")) {
        standin::detail::report(ReturnStatus, MStatus::kFailure);
        return 0;
    }
    if (func == nullptr || !std::isfinite(period) || period <= 0.0f) {
        standin::detail::report(ReturnStatus, MStatus::kInvalidParameter);
        return 0;
    }
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    standin::detail::CallbackEntry entry;
    entry.id = host.nextCallbackId++;
    entry.timer = true;
    // The period arrives as a float (0.1f is 0.10000000149...); the host's timer works to the
    // microsecond, so it fires at the period that was meant.
    entry.period = std::round(static_cast<double>(period) * 1e6) / 1e6;
    entry.timerFunction = func;
    entry.clientData = clientData;
    entry.lastCall = standin::detail::nowLocked();
    entry.start = entry.lastCall;
    host.callbacks.push_back(entry);
    standin::detail::report(ReturnStatus, MStatus::kSuccess);
    return entry.id;
}
