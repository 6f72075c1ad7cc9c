/*
 * Tests a bounded frame queue built from a capacity, a drop-oldest flag and an optional lock
 * object. Push adds a frame, and Peek or Pop hand the oldest one to a QueuedFrame. Each call
 * returns false when it refuses or finds nothing. Pausing blocks pushes, and Clear empties the
 * queue. With a lock, a push from another thread gives up after about 500 ms, while the lock's
 * holder can still pop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "vorlink/CriticalSectionSyncObject.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets both the frame number and the only rigid body's id to number, so a popped frame can be
// checked by either field.
std::unique_ptr<MocapFrameOfData> Numbered(int number) {
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = number;
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = number;
    return frame;
}

TEST(FrameQueue, DropsOldestFrameWhenFull) {
    MutexSyncObject lock;
    FrameQueue queue(100, true, &lock);
    // Capacity is 100 with dropping on, so all 101 pushes succeed and frame 1 is discarded; the
    // head becomes 2 and Count stays 100.
    for (int i = 1; i <= 101; ++i) {
        ASSERT_TRUE(queue.Push(*Numbered(i)));
    }
    EXPECT_EQ(queue.Count(), 100);
    auto out = std::make_unique<QueuedFrame>();
    ASSERT_TRUE(queue.Peek(out.get()));
    EXPECT_EQ(out->frameNumber, 2);
    EXPECT_EQ(queue.Count(), 100);
    int last = 0;
    // Pop drains oldest first: 2, then each frame one higher, stopping when Pop returns false on
    // the empty queue.
    while (queue.Pop(out.get())) {
        EXPECT_EQ(out->frameNumber, last == 0 ? 2 : last + 1);
        last = out->frameNumber;
    }
    EXPECT_EQ(last, 101);
}

TEST(FrameQueue, RefusesWhenFullWithoutDroppingOrWithNoCapacity) {
    // Dropping is off, so the third push is refused and frame 1 stays at the head.
    FrameQueue keep(2, false, nullptr);
    EXPECT_TRUE(keep.Push(*Numbered(1)));
    EXPECT_TRUE(keep.Push(*Numbered(2)));
    EXPECT_FALSE(keep.Push(*Numbered(3)));
    auto out = std::make_unique<QueuedFrame>();
    ASSERT_TRUE(keep.Pop(out.get()));
    EXPECT_EQ(out->frameNumber, 1);

    // Capacity 0 refuses a push even with dropping on.
    FrameQueue none(0, true, nullptr);
    EXPECT_FALSE(none.Push(*Numbered(1)));
}

TEST(FrameQueue, EmptyQueueLeavesOutputUntouched) {
    FrameQueue queue(4, true, nullptr);
    auto out = std::make_unique<QueuedFrame>();
    // Pre-filled with frame 77 so that any write by the failing Pop or Peek would show.
    ASSERT_TRUE(out->Assign(*Numbered(77)));
    EXPECT_FALSE(queue.Pop(out.get()));
    EXPECT_FALSE(queue.Peek(out.get()));
    EXPECT_EQ(out->frameNumber, 77);
    ASSERT_EQ(out->rigidBodies.size(), 1u);
    EXPECT_EQ(out->rigidBodies[0].id, 77);
}

TEST(FrameQueue, PauseRefusesAndClearEmpties) {
    FrameQueue queue(4, true, nullptr);
    ASSERT_TRUE(queue.Push(*Numbered(1)));
    // While paused, Push returns false; Clear still works, and unpausing accepts pushes again.
    queue.SetPaused(true);
    EXPECT_FALSE(queue.Push(*Numbered(2)));
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    queue.SetPaused(false);
    EXPECT_TRUE(queue.Push(*Numbered(3)));
    EXPECT_EQ(queue.Count(), 1);
}

// A consumer that sits on the lock makes the producer drop frames after 500 ms instead of
// waiting for it; the consumer itself can pop under its own hold.
TEST(FrameQueue, ProducerGivesUpWhileConsumerHoldsTheLock) {
    MutexSyncObject lock;
    FrameQueue queue(100, true, &lock);
    ASSERT_TRUE(queue.Push(*Numbered(1)));
    // The lock is taken before the producer starts, so its push must time out; the 450 to 1500 ms
    // bounds allow for scheduling slack.
    ASSERT_TRUE(lock.TryLock(500));
    bool pushed = true;
    Clock::duration waited{};
    std::thread producer([&] {
        auto started = Clock::now();
        pushed = queue.Push(*Numbered(2));
        waited = Clock::now() - started;
    });
    // Joining before the checks lets the main thread read pushed and waited without a race.
    producer.join();
    EXPECT_FALSE(pushed);
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));

    auto out = std::make_unique<QueuedFrame>();
    EXPECT_TRUE(queue.Pop(out.get()));  // re-entrant for the holder
    EXPECT_EQ(out->frameNumber, 1);
    // Once the lock is released, another push succeeds.
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(queue.Push(*Numbered(3)));
}

}  // namespace
