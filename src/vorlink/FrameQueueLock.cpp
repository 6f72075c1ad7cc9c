/*
 * Holds a BaseSyncObject for a scope, waiting up to the queue's timeout, and releases it at most
 * once.
 */
#include "vorlink/FrameQueueLock.h"

#include "vorlink/FrameQueue.h"

FrameQueueLock::FrameQueueLock(BaseSyncObject* lock) : lock_(lock) {
    held_ = lock_ != nullptr && lock_->TryLock(static_cast<int>(FrameQueue::kLockTimeout.count()));
}

FrameQueueLock::FrameQueueLock(FrameQueue& queue) : FrameQueueLock(queue.GetLock()) {}

FrameQueueLock::~FrameQueueLock() {
    unlock();
}

bool FrameQueueLock::unlock() {
    if (!held_) {
        return false;
    }
    // Cleared first so the destructor never releases twice.
    held_ = false;
    return lock_->Unlock();
}
