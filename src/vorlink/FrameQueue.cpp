#include "vorlink/FrameQueue.h"

#include <new>

#include "vorlink/CriticalSectionSyncObject.h"

FrameQueue::FrameQueue(int capacity, bool dropOldestWhenFull, BaseSyncObject* lock)
    : capacity_(capacity > 0 ? capacity : 0), dropOldestWhenFull_(dropOldestWhenFull), lock_(lock) {
    if (lock_ == nullptr) {
        ownedLock_.reset(new (std::nothrow) CriticalSectionSyncObject(true, nullptr));
        lock_ = ownedLock_.get();
    }
    slots_.resize(static_cast<size_t>(capacity_));
}

FrameQueue::~FrameQueue() {
    if (lock_ != nullptr && lock_->TryLock(kLockTimeoutMs)) {
        head_ = 0;
        count_ = 0;
        lock_->Unlock();
    }
}

bool FrameQueue::Push(const MocapFrameOfData& frame) {
    if (capacity_ == 0 || lock_ == nullptr) {
        return false;
    }
    if (!lock_->TryLock(kLockTimeoutMs)) {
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
    lock_->Unlock();
    return added;
}

bool FrameQueue::Pop(MocapFrameOfData* out) {
    if (out == nullptr || lock_ == nullptr || !lock_->TryLock(kLockTimeoutMs)) {
        return false;
    }
    bool popped = false;
    if (count_ > 0) {
        *out = *slots_[static_cast<size_t>(head_)];
        RemoveOldestLocked();
        popped = true;
    }
    lock_->Unlock();
    return popped;
}

bool FrameQueue::Peek(MocapFrameOfData* out) {
    if (out == nullptr || lock_ == nullptr || !lock_->TryLock(kLockTimeoutMs)) {
        return false;
    }
    bool peeked = false;
    if (count_ > 0) {
        *out = *slots_[static_cast<size_t>(head_)];
        peeked = true;
    }
    lock_->Unlock();
    return peeked;
}

void FrameQueue::Clear() {
    if (lock_ == nullptr || !lock_->TryLock(kLockTimeoutMs)) {
        return;
    }
    head_ = 0;
    count_ = 0;
    lock_->Unlock();
}

void FrameQueue::SetPaused(bool paused) {
    if (lock_ == nullptr || !lock_->TryLock(kLockTimeoutMs)) {
        return;
    }
    paused_ = paused;
    lock_->Unlock();
}

int FrameQueue::Count() {
    if (lock_ == nullptr || !lock_->TryLock(kLockTimeoutMs)) {
        return -1;
    }
    int count = count_;
    lock_->Unlock();
    return count;
}

void FrameQueue::RemoveOldestLocked() {
    head_ = (head_ + 1) % capacity_;
    --count_;
}
