#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "vorlink/BaseSyncObject.h"

// A re-entrant lock with a time-out: the frame queue's lock. Lock and TryLock wait up to the
// given milliseconds.
class MutexSyncObject : public BaseSyncObject {
  public:
    // With startUnlocked false the constructing thread owns the mutex on return.
    // A named mutex would be shared between processes, which this platform does not offer:
    // with a non-null name creation fails, and every operation then reports failure (Lock,
    // TryLock and Unlock false, GetHandle null). The system uses it unnamed.
    explicit MutexSyncObject(bool startUnlocked = true, const char* name = nullptr);
    ~MutexSyncObject() override;

    bool Lock(int timeoutMs) override;
    bool TryLock(int timeoutMs) override;
    // False without a mutex, or when the calling thread does not hold it.
    bool Unlock() override;
    void* GetHandle() override { return state_.get(); }

  private:
    // A re-entrant lock with a time-out, built from a plain mutex and a condition variable so
    // that a release by a thread that does not hold it is refused (as the system's mutex
    // refuses it) and thread checkers can follow every wait.
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        std::thread::id owner;  // guarded by mutex; empty when free
        int depth = 0;          // guarded by mutex; nested holds of owner
    };
    std::unique_ptr<State> state_;  // null when creation failed
};
