#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "FrameTestData.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/QueuedFrame.h"

namespace {

// A frame as the unpacker leaves it, every field a consumer reads set to a value of its own.
// Values are chosen so that a field copied into the wrong place, or narrowed, shows.
std::unique_ptr<MocapFrameOfData> Unpacked(int32_t bodyCount) {
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 123456;
    frame->timestamp = 1234.000000001;  // not a float
    frame->hostStamps[0] = 0x1000000000000001ull;
    frame->hostStamps[1] = 0x2000000000000002ull;
    frame->hostStamps[2] = 0xF000000000000003ull;
    frame->timecode = 0x0A0B0C0Du;
    frame->timecodeSubframe = 0x80000001u;
    frame->params = -2;
    frame->receiveTime = 0x7FFFFFFFFFFFFFF1ull;
    frame->skeletonCount = 4;
    frame->labeledMarkerCount = 999;
    frame->forcePlateCount = 8;
    frame->deviceCount = 3;
    frame->rigidBodyCount = bodyCount;
    for (int i = 0; i < kMaxRigidBodies; ++i) {
        RigidBodyData& body = frame->rigidBodies[i];
        body.id = 1000 + i;
        body.x = 0.1f * i;
        body.y = -0.2f * i;
        body.z = 1e-7f * i;
        body.qx = 0.5f;
        body.qy = -0.5f;
        body.qz = 0.25f * (i % 4);
        body.qw = 1.0f / (i + 1);
        body.meanError = 0.001f * i;
        body.params = static_cast<int16_t>(i);
    }
    return frame;
}

TEST(QueuedFrame, KeepsWhatConsumersReadThroughPushAndPop) {
    struct Case {
        const char* name;
        int32_t bodyCount;  // as unpacked
        size_t kept;        // bodies in the popped frame
    };
    const Case cases[] = {
        {"no bodies", 0, 0},
        {"one body", 1, 1},
        {"fifty bodies", 50, 50},
        {"full frame", kMaxRigidBodies, kMaxRigidBodies},
        {"count past capacity is capped", kMaxRigidBodies + 7, kMaxRigidBodies},
        {"negative count is no bodies", -1, 0},
    };
    FrameQueue queue(4, true, nullptr);
    QueuedFrame out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Unpacked(c.bodyCount);
        ASSERT_TRUE(queue.Push(*in));
        ASSERT_TRUE(queue.Pop(&out));
        EXPECT_EQ(out.frameNumber, in->frameNumber);
        EXPECT_EQ(out.timestamp, in->timestamp);
        EXPECT_EQ(std::memcmp(out.hostStamps, in->hostStamps, sizeof out.hostStamps), 0);
        EXPECT_EQ(out.timecode, in->timecode);
        EXPECT_EQ(out.timecodeSubframe, in->timecodeSubframe);
        EXPECT_EQ(out.params, in->params);
        EXPECT_EQ(out.receiveTime, in->receiveTime);
        EXPECT_EQ(out.skeletonCount, in->skeletonCount);
        EXPECT_EQ(out.labeledMarkerCount, in->labeledMarkerCount);
        EXPECT_EQ(out.forcePlateCount, in->forcePlateCount);
        EXPECT_EQ(out.deviceCount, in->deviceCount);
        ASSERT_EQ(out.rigidBodies.size(), c.kept);
        for (size_t i = 0; i < c.kept; ++i) {
            ExpectBody(out.rigidBodies[i], in->rigidBodies[i]);
        }
        // A hand-made frame goes through the same way, Peek copies without removing.
        ASSERT_TRUE(queue.Push(out));
        QueuedFrame peeked;
        ASSERT_TRUE(queue.Peek(&peeked));
        EXPECT_EQ(queue.Count(), 1);
        ASSERT_EQ(peeked.rigidBodies.size(), c.kept);
        EXPECT_EQ(peeked.receiveTime, in->receiveTime);
        if (c.kept > 0) {
            ExpectBody(peeked.rigidBodies.back(), in->rigidBodies[c.kept - 1]);
        }
        queue.Clear();
    }
}

// Once every slot and the consumer's frame have held the stream's bodies, the frames keep
// passing the same storage around: a consumer sees no buffer beyond the queue's capacity plus
// its own, never one too small, and a frame peeked into keeps its buffer.
TEST(QueuedFrame, SteadyPushesAndPopsKeepTheirStorage) {
    constexpr int kCapacity = 4;
    constexpr int kBodies = 50;
    FrameQueue queue(kCapacity, true, nullptr);
    const auto in = Unpacked(kBodies);
    QueuedFrame out;
    QueuedFrame peeked;
    auto cycle = [&](int pushes) {
        for (int i = 0; i < pushes; ++i) {
            ++in->frameNumber;
            ASSERT_TRUE(queue.Push(*in));
        }
        ASSERT_TRUE(queue.Peek(&peeked));
        while (queue.Pop(&out)) {
        }
    };
    // Warm-up: fills every slot, including by dropping the oldest.
    for (int round = 0; round < 3; ++round) {
        cycle(kCapacity + 2);
    }
    const RigidBodyData* peekedStorage = peeked.rigidBodies.data();
    std::set<const RigidBodyData*> seen;
    for (int round = 0; round < 200; ++round) {
        cycle(1 + round % (kCapacity + 2));
        seen.insert(out.rigidBodies.data());
        EXPECT_GE(out.rigidBodies.capacity(), static_cast<size_t>(kBodies));
        EXPECT_EQ(out.frameNumber, in->frameNumber);
        EXPECT_EQ(peeked.rigidBodies.data(), peekedStorage);
    }
    EXPECT_LE(seen.size(), static_cast<size_t>(kCapacity + 1));

    // A consumer that keeps up with a large queue passes a handful of buffers around, not one
    // per slot.
    FrameQueue large(100, true, nullptr);
    seen.clear();
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(large.Push(*in));
        }
        while (large.Pop(&out)) {
            seen.insert(out.rigidBodies.data());
        }
    }
    EXPECT_LE(seen.size(), 4u);
}

}  // namespace
