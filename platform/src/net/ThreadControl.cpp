#include "platform/net/ThreadControl.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace orra::platform {

void SetCurrentThreadName(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

bool RaiseCurrentThreadPriority() {
    // Normal threads share one static priority on Linux; the nearest thing to "highest normal"
    // is a lower nice value for this thread, which needs privileges most users lack.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -5) == 0;
}

}  // namespace orra::platform
