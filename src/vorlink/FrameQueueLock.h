#pragma once

#include "vorlink/BaseSyncObject.h"

class FrameQueue;

// The frame queue's lock held for a scope. It is taken with a wait of FrameQueue::kLockTimeout, as
// every user of the queue takes it; a user that did not get it (held() false) skips its work until
// its next call. Leaving the scope by any path, an exception included, releases it, so a user that
// fails half-way cannot lock the receiving thread out of the queue for good. One thread; not
// copyable.
class FrameQueueLock {
  public:
    // lock may be null (nothing is held).
    explicit FrameQueueLock(BaseSyncObject* lock);
    explicit FrameQueueLock(FrameQueue& queue);
    ~FrameQueueLock();
    FrameQueueLock(const FrameQueueLock&) = delete;
    FrameQueueLock& operator=(const FrameQueueLock&) = delete;

    bool held() const { return held_; }
    // Releases the lock before the scope ends. False when it was not held or the release was
    // refused; either way the destructor releases nothing more.
    bool unlock();

  private:
    BaseSyncObject* const lock_;
    bool held_ = false;
};
