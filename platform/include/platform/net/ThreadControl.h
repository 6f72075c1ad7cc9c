#pragma once

// Naming and prioritising the calling thread.

namespace orra::platform {

// Names the calling thread; the name is cut to the 15 characters the system keeps.
void SetCurrentThreadName(const char* name);

// Asks for the highest normal priority for the calling thread. False when the system refused;
// callers carry on at the priority they have.
bool RaiseCurrentThreadPriority();

}  // namespace orra::platform
