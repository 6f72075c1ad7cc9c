/*
 * Builds a re-entrant, timed lock from a heap State of plain mutex, condition variable, owner id
 * and hold depth. Lock adds a hold for the owner or waits for depth 0; Unlock drops one hold and
 * wakes a waiter at 0. A named construction leaves State null, so every call fails.
 */
#include "vorlink/MutexSyncObject.h"

#include <chrono>
#include <new>

MutexSyncObject::MutexSyncObject(bool startUnlocked, const char* name) {
    if (name != nullptr) {
        return;
    }
    state_.reset(new (std::nothrow) State());
    if (state_ && !startUnlocked) {
        Lock(0);
    }
}

MutexSyncObject::~MutexSyncObject() = default;

bool MutexSyncObject::Lock(int timeoutMs) {
    if (!state_) {
        return false;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->owner == self) {
        ++state_->depth;
        return true;
    }
    // A timeout of 0 or below checks depth once without blocking.
    auto limit = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (!state_->released.wait_for(lock, limit, [this] { return state_->depth == 0; })) {
        return false;
    }
    state_->owner = self;
    state_->depth = 1;
    return true;
}

bool MutexSyncObject::TryLock(int timeoutMs) {
    return Lock(timeoutMs);
}

bool MutexSyncObject::Unlock() {
    if (!state_) {
        return false;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) {
        return false;
    }
    if (--state_->depth == 0) {
        state_->owner = std::thread::id();
        state_->released.notify_one();
    }
    return true;
}
