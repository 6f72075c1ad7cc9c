#include "vorlink/FrameQueue.h"

#include <new>
#include <utility>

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

QueuedFrame* FrameQueue::NextSlotLocked() {
    if (paused_) {
        return nullptr;
    }
    if (count_ >= capacity_ && dropOldestWhenFull_) {
        while (count_ >= capacity_) {
            RemoveOldestLocked();
        }
    }
    if (count_ >= capacity_) {
        return nullptr;
    }
    return &slots_[static_cast<size_t>((head_ + count_) % capacity_)];
}

template <typename Frame>
bool FrameQueue::PushFrame(const Frame& frame) {
    if (capacity_ == 0) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held()) {
        return false;
    }
    QueuedFrame* slot = NextSlotLocked();
    if (slot == nullptr || !slot->Assign(frame)) {
        return false;
    }
    ++count_;
    return true;
}

bool FrameQueue::Push(const MocapFrameOfData& frame) {
    return PushFrame(frame);
}

bool FrameQueue::Push(const QueuedFrame& frame) {
    return PushFrame(frame);
}

bool FrameQueue::Pop(QueuedFrame* out) {
    if (out == nullptr) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held() || count_ == 0) {
        return false;
    }
    // A swap rather than a copy: the consumer gets the slot's storage and the slot takes the
    // consumer's, so neither side ever gives up what it has grown.
    std::swap(*out, slots_[static_cast<size_t>(head_)]);
    RemoveOldestLocked();
    return true;
}

bool FrameQueue::Peek(QueuedFrame* out) {
    if (out == nullptr) {
        return false;
    }
    FrameQueueLock guard(lock_);
    if (!guard.held() || count_ == 0) {
        return false;
    }
    return out->Assign(slots_[static_cast<size_t>(head_)]);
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

// An emptied queue starts again at the first slot: a consumer that keeps up then sees the same
// few slots filled over and over, whose storage stays in the cache, rather than the producer
// walking all of them.
void FrameQueue::RemoveOldestLocked() {
    head_ = (head_ + 1) % capacity_;
    if (--count_ == 0) {
        head_ = 0;
    }
}
