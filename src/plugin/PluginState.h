#pragma once

#include <maya/MTypes.h>

#include <QPointer>
#include <QWidget>

#include <vector>

namespace orra::plugin {

// The one dock dialog, null until the launch command creates it; it becomes null by itself when
// the dialog is destroyed, so every test for the dialog goes through it. Main thread only.
extern QPointer<QWidget> orraDialog;

// Ids of the host callbacks the launch command registers. Unloading removes them, so the host
// never calls into an unloaded library. Main thread only.
extern std::vector<MCallbackId> hostCallbackIds;

// Removes every callback in hostCallbackIds from the host and empties the list.
void removeHostCallbacks();

}  // namespace orra::plugin
