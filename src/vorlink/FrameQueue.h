#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "vorlink/BaseSyncObject.h"
#include "vorlink/MocapFrameOfData.h"

// A bounded first-in first-out queue of frame copies, filled by the tracking client's receiving
// thread and drained by the camera update or the capture server. Every operation takes the
// queue's lock, waiting up to kLockTimeout, and gives up (false, or nothing done) when it does not
// get it. Consumers take the lock themselves around a run of Pop calls; the lock is re-entrant.
// Only the inline fields of a queued frame are valid (see MocapFrameOfData).
class FrameQueue {
  public:
    // How long every user of the queue waits for its lock.
    static constexpr std::chrono::milliseconds kLockTimeout{500};

    // capacity 0 refuses every push. With a null lock the queue makes its own
    // CriticalSectionSyncObject and owns it; otherwise the lock is borrowed and must outlive
    // the queue.
    FrameQueue(int capacity, bool dropOldestWhenFull, BaseSyncObject* lock);
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // False when refused: capacity 0, paused, no lock, lock not obtained, or full without
    // dropOldestWhenFull. When full with dropOldestWhenFull the oldest frames make room.
    bool Push(const MocapFrameOfData& frame);
    // Copies the oldest frame into out and removes it. False (out untouched) when empty or the
    // lock was not obtained.
    bool Pop(MocapFrameOfData* out);
    // Copies the oldest frame into out, queue unchanged.
    bool Peek(MocapFrameOfData* out);
    void Clear();
    void SetPaused(bool paused);
    // Frames held, or -1 when the lock was not obtained.
    int Count();

    BaseSyncObject* GetLock() { return lock_; }
    int Capacity() const { return capacity_; }
    bool DropOldestWhenFull() const { return dropOldestWhenFull_; }

  private:
    void RemoveOldestLocked();

    const int capacity_;
    const bool dropOldestWhenFull_;
    std::unique_ptr<BaseSyncObject> ownedLock_;  // set when the queue made its lock
    BaseSyncObject* lock_;
    // Everything below is guarded by lock_. Slots are allocated on first use and reused, so a
    // steady stream of pushes does not allocate.
    std::vector<std::unique_ptr<MocapFrameOfData>> slots_;
    int head_ = 0;   // oldest frame
    int count_ = 0;  // frames held
    bool paused_ = false;
};
