#include "plugin/PluginState.h"

#include <maya/MMessage.h>

namespace orra::plugin {

QPointer<QWidget> orraDialog;
std::vector<MCallbackId> hostCallbackIds;

void removeHostCallbacks() {
    for (MCallbackId id : hostCallbackIds) {
        // An id the host has already dropped fails with kNotFound; there is nothing left to undo.
        (void)MMessage::removeCallback(id);
    }
    hostCallbackIds.clear();
}

}  // namespace orra::plugin
