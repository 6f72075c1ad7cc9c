/*
 * Registers an event callback; only "timeChanged" is accepted, and a null function or any other
 * event gives kInvalidParameter and id 0. The entry joins the shared callback list under the lock
 * with an id from a counter starting at 1, so 0 never names a registration.
 */
#include <maya/MEventMessage.h>

#include "HostState.h"

using standin::detail::onMainThread;

MCallbackId MEventMessage::addEventCallback(const MString& event, MMessage::MBasicFunction func,
                                            void* clientData, MStatus* ReturnStatus) {
    if (!onMainThread("MEventMessage::addEventCallback")) {
        standin::detail::report(ReturnStatus, MStatus::kFailure);
        return 0;
    }
    if (func == nullptr || event != "timeChanged") {
        standin::detail::report(ReturnStatus, MStatus::kInvalidParameter);
        return 0;
    }
    standin::detail::HostState& host = standin::detail::state();
    standin::detail::Lock lock(host.mutex);
    standin::detail::CallbackEntry entry;
    entry.id = host.nextCallbackId++;
    entry.eventFunction = func;
    entry.event = event.asChar();
    entry.clientData = clientData;
    host.callbacks.push_back(entry);
    standin::detail::report(ReturnStatus, MStatus::kSuccess);
    return entry.id;
}
