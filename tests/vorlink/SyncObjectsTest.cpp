#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vorlink/CriticalSectionSyncObject.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether another thread can take the lock within timeoutMs (and it lets go again).
bool OtherThreadGets(BaseSyncObject& lock, int timeoutMs, Clock::duration* waited = nullptr) {
    bool got = false;
    std::thread other([&] {
        auto started = Clock::now();
        got = lock.Lock(timeoutMs);
        if (waited != nullptr) {
            *waited = Clock::now() - started;
        }
        if (got) {
            lock.Unlock();
        }
    });
    other.join();
    return got;
}

TEST(MutexSyncObject, TimesOutWhileAnotherThreadHoldsIt) {
    MutexSyncObject mutex;
    ASSERT_TRUE(mutex.Lock(500));
    Clock::duration waited{};
    EXPECT_FALSE(OtherThreadGets(mutex, 500, &waited));
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 500));
}

TEST(MutexSyncObject, IsReentrantAndCountsReleases) {
    MutexSyncObject mutex;
    ASSERT_TRUE(mutex.Lock(500));
    auto started = Clock::now();
    ASSERT_TRUE(mutex.TryLock(500));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(OtherThreadGets(mutex, 50));  // still held once
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 50));
    EXPECT_FALSE(mutex.Unlock());  // nothing left to release
}

TEST(MutexSyncObject, StartsOwnedWhenAskedAndRefusesReleaseByOthers) {
    MutexSyncObject mutex(false, nullptr);
    EXPECT_FALSE(OtherThreadGets(mutex, 50));
    bool released = true;
    std::thread other([&] { released = mutex.Unlock(); });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadGets(mutex, 50));
}

TEST(MutexSyncObject, FailedCreationRefusesEverything) {
    MutexSyncObject named(true, "Global\\OrraQueue");  // names would need a shared mutex
    EXPECT_EQ(named.GetHandle(), nullptr);
    EXPECT_FALSE(named.Lock(10));
    EXPECT_FALSE(named.TryLock(10));
    EXPECT_FALSE(named.Unlock());

    MutexSyncObject unnamed;
    EXPECT_NE(unnamed.GetHandle(), nullptr);
}

TEST(CriticalSectionSyncObject, WaitsForTheHolderWhateverTheTimeout) {
    CriticalSectionSyncObject section(false, "ignored");  // held by this thread
    EXPECT_EQ(section.GetHandle(), nullptr);
    std::atomic<bool> released{false};
    bool got = false;
    bool releasedFirst = false;
    std::thread other([&] {
        got = section.Lock(10);
        releasedFirst = released.load();
        section.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(section.TryLock(10));  // re-entrant
    EXPECT_TRUE(section.Unlock());
    released = true;
    EXPECT_TRUE(section.Unlock());
    other.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(releasedFirst);
}

}  // namespace
