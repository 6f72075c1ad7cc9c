#pragma once

#include <memory>
#include <mutex>

#include "vorlink/BaseSyncObject.h"

// A process-local re-entrant lock. Lock waits without limit (the time-out is ignored).
class CriticalSectionSyncObject : public BaseSyncObject {
  public:
    // With startUnlocked false the constructing thread holds the lock on return. The name is
    // ignored.
    explicit CriticalSectionSyncObject(bool startUnlocked = true, const char* name = nullptr);
    ~CriticalSectionSyncObject() override;

    bool Lock(int timeoutMs) override;  // false only when the lock could not be made
    bool TryLock(int timeoutMs) override;
    bool Unlock() override;
    void* GetHandle() override { return nullptr; }

  private:
    std::unique_ptr<std::recursive_mutex> section_;  // null when creation failed
};
