#pragma once

// Naming and prioritising the calling thread.

namespace orra::platform {

// Names the calling thread; the name is cut to the 15 characters the system keeps.
void SetCurrentThreadName(const char* name);

// Thread priorities are nice values: 0 is normal, lower runs first. Normal threads share one
// static priority on Linux, so a nice value of the thread's own is the nearest thing to the
// priority levels other systems give a thread.
//
// The highest normal priority: two steps above normal, as the "highest" of those levels is.
constexpr int kHighestNormalThreadPriority = -2;

// Gives the calling thread (not the whole process) the priority nice. False when the system
// refused: a priority above the one the thread has needs privileges most users lack. Callers
// carry on at the priority they have.
bool SetCurrentThreadPriority(int nice);

}  // namespace orra::platform
