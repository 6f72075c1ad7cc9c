#pragma once
// Host operations handed to the host's main thread. The host API belongs to that thread; code that
// runs on another one (controller actions on the capture-server thread) queues its host
// operations here, and the next host callback runs them on the main thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orra::mediator {

class MainThreadQueue {
  public:
    // Queued operations kept at most; more are dropped (and counted) until the queue drains, so a
    // main thread that stopped calling back cannot make it grow without end.
    static constexpr std::size_t kCapacity = 256;

    // True on the host's main thread: the thread that loaded this library (the host loads
    // plug-ins on its main thread). Any thread.
    static bool onMainThread();

    // On the main thread runs work at once; on any other thread queues it for runPending().
    // False when the queue was full and work was dropped. Any thread.
    bool post(std::function<void()> work);

    // Main thread: runs the queued operations in order, including those queued while they run.
    // Returns how many were dropped since the previous call.
    std::size_t runPending();

    std::size_t pending() const;

  private:
    mutable std::mutex mutex_;  // guards pending_ and dropped_
    std::deque<std::function<void()>> pending_;
    std::size_t dropped_ = 0;
};

}  // namespace orra::mediator
