#pragma once

// A lock with a bounded wait, so that every user of the frame queue can give up after a
// time-out instead of blocking. Both kinds are re-entrant for the owning thread: each
// successful Lock or TryLock is matched by one Unlock.
class BaseSyncObject {
  public:
    virtual ~BaseSyncObject() = default;
    // Waits up to timeoutMs milliseconds; true when the caller now holds the lock.
    virtual bool Lock(int timeoutMs) = 0;
    virtual bool TryLock(int timeoutMs) = 0;
    // False when there is nothing to release.
    virtual bool Unlock() = 0;
    // The underlying lock object, or null when there is none to share.
    virtual void* GetHandle() = 0;
};
