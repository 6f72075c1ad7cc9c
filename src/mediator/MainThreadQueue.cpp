#include "mediator/MainThreadQueue.h"

#include <thread>
#include <utility>

namespace orra::mediator {

namespace {
// Set while the library loads: the host loads plug-ins on its main thread, and programs that link
// the Mediator directly load it on the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();
}  // namespace

bool MainThreadQueue::onMainThread() {
    return std::this_thread::get_id() == kMainThread;
}

bool MainThreadQueue::post(std::function<void()> work) {
    if (onMainThread()) {
        work();
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() >= kCapacity) {
        ++dropped_;
        return false;
    }
    pending_.push_back(std::move(work));
    return true;
}

std::size_t MainThreadQueue::runPending() {
    std::size_t dropped = 0;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) {
                dropped = dropped_;
                dropped_ = 0;
                break;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }
    return dropped;
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

}  // namespace orra::mediator
