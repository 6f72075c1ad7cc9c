/*
 * Exercises the lock objects that share the BaseSyncObject interface and the FrameQueueLock guard
 * built on them. Ownership is always probed from a second thread through OtherThreadGets, which
 * tries the lock there, records how long the attempt took and releases the lock again if it got
 * it, so a probe leaves the lock as it found it. The mutex tests cover timeouts, re-entrant holds
 * that each need their own Unlock, a mutex created already owned, release by a thread that does
 * not hold it, and a failed creation. The critical-section test shows that Lock waits whatever the
 * timeout, and the guard test covers each way its scope can end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vorlink/CriticalSectionSyncObject.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether another thread can take the lock within timeoutMs (and it lets go again).
bool OtherThreadGets(BaseSyncObject& lock, int timeoutMs, Clock::duration* waited = nullptr) {
    bool got = false;
    // The attempt runs on its own thread because the locks are re-entrant, so a try from the
    // calling thread would succeed while that thread already held the lock.
    std::thread other([&] {
        auto started = Clock::now();
        got = lock.Lock(timeoutMs);
        if (waited != nullptr) {
            *waited = Clock::now() - started;
        }
        // Releases only a hold it actually took, which leaves the lock unchanged for the caller
        // after the probe.
        if (got) {
            lock.Unlock();
        }
    });
    // Joining before returning means got and waited are fully written by the time they are read.
    other.join();
    return got;
}

TEST(MutexSyncObject, TimesOutWhileAnotherThreadHoldsIt) {
    MutexSyncObject mutex;
    ASSERT_TRUE(mutex.Lock(500));
    Clock::duration waited{};
    EXPECT_FALSE(OtherThreadGets(mutex, 500, &waited));
    // The wait must roughly match the 500 ms timeout: at least 450 ms and well under 1500 ms,
    // which leaves room for scheduling delays.
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 500));
}

TEST(MutexSyncObject, IsReentrantAndCountsReleases) {
    MutexSyncObject mutex;
    ASSERT_TRUE(mutex.Lock(500));
    auto started = Clock::now();
    // A second take by the same thread returns at once instead of waiting out its timeout.
    ASSERT_TRUE(mutex.TryLock(500));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_TRUE(mutex.Unlock());
    // Two takes need two releases, so after one Unlock another thread still cannot get the mutex.
    EXPECT_FALSE(OtherThreadGets(mutex, 50));  // still held once
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 50));
    // Unlock with no hold left reports false.
    EXPECT_FALSE(mutex.Unlock());  // nothing left to release
}

TEST(MutexSyncObject, StartsOwnedWhenAskedAndRefusesReleaseByOthers) {
    // Constructed with false and no name, the mutex starts owned by this thread, so the other
    // thread cannot take it.
    MutexSyncObject mutex(false, nullptr);
    EXPECT_FALSE(OtherThreadGets(mutex, 50));
    bool released = true;
    // A thread that does not hold the mutex is refused the release, and the owner's hold remains
    // for it to release.
    std::thread other([&] { released = mutex.Unlock(); });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 50));
}

TEST(MutexSyncObject, FailedCreationRefusesEverything) {
    // With a name given, no mutex is created: GetHandle is null and every call after that fails.
    MutexSyncObject named(true, "Global\\OrraQueue");  // names would need a shared mutex
    EXPECT_EQ(named.GetHandle(), nullptr);
    EXPECT_FALSE(named.Lock(10));
    EXPECT_FALSE(named.TryLock(10));
    EXPECT_FALSE(named.Unlock());

    MutexSyncObject unnamed;
    EXPECT_NE(unnamed.GetHandle(), nullptr);
}

TEST(CriticalSectionSyncObject, WaitsForTheHolderWhateverTheTimeout) {
    // Constructed with false, the critical section starts held by this thread; the name is not
    // used and there is no handle.
    CriticalSectionSyncObject section(false, "ignored");  // held by this thread
    EXPECT_EQ(section.GetHandle(), nullptr);
    std::atomic<bool> released{false};
    bool got = false;
    bool releasedFirst = false;
    std::thread other([&] {
        // Asks for only 10 ms, yet it is expected to succeed after the 200 ms sleep below, so this
        // thread must have waited for the release.
        got = section.Lock(10);
        // Read right after getting the lock, this is true only if the main thread set released
        // before its final Unlock let this thread in.
        releasedFirst = released.load();
        section.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // TryLock from the holding thread succeeds at once and adds a hold that needs its own Unlock.
    EXPECT_TRUE(section.TryLock(10));  // re-entrant
    EXPECT_TRUE(section.Unlock());
    // Set before the last Unlock so that the waiting thread sees it as soon as it gets in.
    released = true;
    EXPECT_TRUE(section.Unlock());
    other.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(releasedFirst);
}

// The guard releases exactly the hold it took, on an early unlock, at the end of its scope or
// when an exception leaves it; one that did not get the lock releases nothing.
TEST(FrameQueueLock, ReleasesItsHoldOnEveryWayOut) {
    MutexSyncObject mutex;
    {
        // The guard takes the lock in its constructor, and held reports whether it got it.
        FrameQueueLock guard(&mutex);
        EXPECT_TRUE(guard.held());
        EXPECT_FALSE(OtherThreadGets(mutex, 50));
    }
    EXPECT_TRUE(OtherThreadGets(mutex, 50));

    try {
        FrameQueueLock guard(&mutex);
        ASSERT_TRUE(guard.held());
        // Thrown while the guard holds the lock, to show that the hold is released as the stack
        // unwinds.
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(OtherThreadGets(mutex, 50));

    {
        FrameQueueLock guard(&mutex);
        // An early unlock releases the hold once; a second call has nothing left to release and
        // returns false, and the mutex is free before the scope ends.
        EXPECT_TRUE(guard.unlock());
        EXPECT_FALSE(guard.held());
        EXPECT_FALSE(guard.unlock());
        EXPECT_TRUE(OtherThreadGets(mutex, 50));
    }

    // Held elsewhere: not obtained, and the other thread's hold is left alone.
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    // A second thread takes the mutex and keeps it, checking every 5 ms, until done is set.
    std::thread holder([&] {
        mutex.Lock(500);
        taken = true;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mutex.Unlock();
    });
    // Waits until the holder really has the mutex before building the guard.
    while (!taken) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        // done is set only after this scope, so the guard must give up without the lock instead of
        // waiting for the holder.
        FrameQueueLock guard(&mutex);
        EXPECT_FALSE(guard.held());
        EXPECT_FALSE(guard.unlock());
    }
    done = true;
    holder.join();
    EXPECT_TRUE(OtherThreadGets(mutex, 50));

    // A guard over a null lock object is allowed and holds nothing.
    FrameQueueLock none(static_cast<BaseSyncObject*>(nullptr));
    EXPECT_FALSE(none.held());
}

}  // namespace
