#include "vorlink/FrameQueue.h"

#include <new>

#include "vorlink/CriticalSectionSyncObject.h"
#include "vorlink/FrameQueueLock.h"

FrameQueue::FrameQueue(int capacity, bool dropOldestWhenFull, BaseSyncObject* lock)
    : capacity_(capacity > 0 ? capacity : 0), dropOldestWhenFull_(dropOldestWhenFull), lock_(lock) {
    if (lock_ == nullptr) {
        ownedLock_.reset(new (std::nothrow) CriticalSectionSyncObject(true, nullptr));
        lock_ = ownedLock_.get();
    }
    slots_.resize(static_cast<size_t>(capacity_));
}

FrameQueue::~FrameQueue() {
    FrameQueueLock guard(lock_);
    if (guard.held()) {
        head_ = 0;
        count_ = 0;
    }
}

bool FrameQueue::Push(const MocapFrameOfData& frame) {
    if (capacity_ == 0) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held()) {
        return false;
    }
    bool added = false;
    if (!paused_) {
        if (count_ >= capacity_ && dropOldestWhenFull_) {
            while (count_ >= capacity_) {
                RemoveOldestLocked();
            }
        }
        if (count_ < capacity_) {
            int index = (head_ + count_) % capacity_;
            std::unique_ptr<MocapFrameOfData>& slot = slots_[static_cast<size_t>(index)];
            if (!slot) {
                slot.reset(new (std::nothrow) MocapFrameOfData());
            }
            if (slot) {
                *slot = frame;
                ++count_;
                added = true;
            }
        }
    }
    return added;
}

bool FrameQueue::Pop(MocapFrameOfData* out) {
    if (out == nullptr) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held()) {
        return false;
    }
    bool popped = false;
    if (count_ > 0) {
        *out = *slots_[static_cast<size_t>(head_)];
        RemoveOldestLocked();
        popped = true;
    }
    return popped;
}

bool FrameQueue::Peek(MocapFrameOfData* out) {
    if (out == nullptr) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held()) {
        return false;
    }
    bool peeked = false;
    if (count_ > 0) {
        *out = *slots_[static_cast<size_t>(head_)];
        peeked = true;
    }
    return peeked;
}

void FrameQueue::Clear() {
    FrameQueueLock guard(lock_);
    if (guard.held()) {
        head_ = 0;
        count_ = 0;
    }
}

void FrameQueue::SetPaused(bool paused) {
    FrameQueueLock guard(lock_);
    if (guard.held()) {
        paused_ = paused;
    }
}

int FrameQueue::Count() {
    FrameQueueLock guard(lock_);
    return guard.held() ? count_ : -1;
}

void FrameQueue::RemoveOldestLocked() {
    head_ = (head_ + 1) % capacity_;
    --count_;
}
