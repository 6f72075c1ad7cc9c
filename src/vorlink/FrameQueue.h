#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "vorlink/BaseSyncObject.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/QueuedFrame.h"

// A bounded first-in first-out queue of frames, filled by the tracking client's receiving thread
// and drained by the camera update or the capture server. Every operation takes the queue's
// lock, waiting up to kLockTimeout, and gives up (false, or nothing done) when it does not get
// it. Consumers take the lock themselves around a run of Pop calls; the lock is re-entrant.
// A queued frame holds what the consumers read of a frame (see QueuedFrame); the slots keep
// their body storage, so a steady stream of pushes and pops does not allocate.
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
    // dropOldestWhenFull, or the frame's body storage could not be had. When full with
    // dropOldestWhenFull the oldest frames make room. Copies only what QueuedFrame holds.
    bool Push(const MocapFrameOfData& frame);
    bool Push(const QueuedFrame& frame);
    // Moves the oldest frame into out and removes it; out's previous storage goes back to the
    // queue for reuse. False (out untouched) when empty or the lock was not obtained.
    bool Pop(QueuedFrame* out);
    // Copies the oldest frame into out (reusing out's storage), queue unchanged.
    bool Peek(QueuedFrame* out);
    void Clear();
    void SetPaused(bool paused);
    // Frames held, or -1 when the lock was not obtained.
    int Count();

    BaseSyncObject* GetLock() { return lock_; }
    int Capacity() const { return capacity_; }
    bool DropOldestWhenFull() const { return dropOldestWhenFull_; }

  private:
    // The slot a push fills, after making room; null when the push is refused.
    // Push of either kind of frame.
    template <typename Frame>
    bool PushFrame(const Frame& frame);
    QueuedFrame* NextSlotLocked();
    void RemoveOldestLocked();

    const int capacity_;
    const bool dropOldestWhenFull_;
    std::unique_ptr<BaseSyncObject> ownedLock_;  // set when the queue made its lock
    BaseSyncObject* lock_;
    // Everything below is guarded by lock_. capacity_ slots, made empty at construction; each
    // grows its body storage on first use and keeps it.
    std::vector<QueuedFrame> slots_;
    int head_ = 0;   // oldest frame
    int count_ = 0;  // frames held
    bool paused_ = false;
};
