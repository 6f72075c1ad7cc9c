// A thread's priority: set for the calling thread alone, and reported as the system answered.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/net/ThreadControl.h"

namespace {

using orra::platform::kHighestNormalThreadPriority;
using orra::platform::SetCurrentThreadPriority;

id_t OwnThreadId() {
    return static_cast<id_t>(syscall(SYS_gettid));
}

struct PriorityChange {
    int before = 0;
    bool granted = false;
    int after = 0;
};

// Asks for a priority on a thread of its own, so the test process keeps the one it has.
// priorityFor gets the thread's priority before and returns the one to ask for.
template <typename Choose>
PriorityChange ChangeOnOwnThread(Choose priorityFor) {
    PriorityChange change;
    std::thread worker([&] {
        change.before = getpriority(PRIO_PROCESS, OwnThreadId());
        change.granted = SetCurrentThreadPriority(priorityFor(change.before));
        change.after = getpriority(PRIO_PROCESS, OwnThreadId());
    });
    worker.join();
    return change;
}

TEST(ThreadControlTest, ALowerPriorityIsGrantedToTheCallingThreadOnly) {
    const int mainBefore = getpriority(PRIO_PROCESS, OwnThreadId());
    int asked = 0;
    const PriorityChange change = ChangeOnOwnThread([&](int before) {
        asked = std::min(before + 3, 19);
        return asked;
    });
    EXPECT_TRUE(change.granted);
    EXPECT_EQ(change.after, asked);
    EXPECT_EQ(getpriority(PRIO_PROCESS, OwnThreadId()), mainBefore);
}

// Without the privilege the system refuses a higher priority: the call says so and the thread
// keeps what it had. With it, the thread has the highest normal priority afterwards.
TEST(ThreadControlTest, TheHighestNormalPriorityIsGrantedOrRefusedAsTheSystemAnswers) {
    const PriorityChange change =
        ChangeOnOwnThread([](int) { return kHighestNormalThreadPriority; });
    EXPECT_EQ(change.after, change.granted ? kHighestNormalThreadPriority : change.before);
}

}  // namespace
