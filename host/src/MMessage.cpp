/*
 * Removes a registered callback by id from the host's callback list under the mutex. Only the
 * first entry with that id is erased, and an unknown or already removed id returns kNotFound.
 */
#include <maya/MMessage.h>

#include "HostState.h"

#include <algorithm>

using standin::detail::onMainThread;

MStatus MMessage::removeCallback(MCallbackId id) {
    if (!onMainThread("MMessage::removeCallback")) {
        return MStatus::kFailure;
    }
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    auto it = std::find_if(host.callbacks.begin(), host.callbacks.end(),
                           [id](const standin::detail::CallbackEntry& e) { return e.id == id; });
    if (it == host.callbacks.end()) {
        return MStatus::kNotFound;
    }
    host.callbacks.erase(it);
    return MStatus::kSuccess;
}
