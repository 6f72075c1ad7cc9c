/*
 * Wraps a heap-allocated std::recursive_mutex behind the BaseSyncObject interface. Each operation
 * returns false when that mutex could not be allocated, and TryLock blocks exactly as Lock does.
 */
#include "vorlink/CriticalSectionSyncObject.h"

#include <new>

CriticalSectionSyncObject::CriticalSectionSyncObject(bool startUnlocked, const char* /*name*/)
    : section_(new (std::nothrow) std::recursive_mutex()) {
    if (section_ && !startUnlocked) {
        section_->lock();
    }
}

CriticalSectionSyncObject::~CriticalSectionSyncObject() = default;

bool CriticalSectionSyncObject::Lock(int /*timeoutMs*/) {
    if (!section_) {
        return false;
    }
    section_->lock();
    return true;
}

bool CriticalSectionSyncObject::TryLock(int timeoutMs) {
    return Lock(timeoutMs);
}

bool CriticalSectionSyncObject::Unlock() {
    if (!section_) {
        return false;
    }
    section_->unlock();
    return true;
}
