// The capture-server thread and frame production: data requests, dummy frames, timing lines,
// sampling while the client records, stopping, and one run of frame production against the
// session double.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CaptureTestSupport.h"
#include "capture/PoseChannels.h"
#include "platform/net/SocketError.h"

namespace capture_test {
namespace {

// The info report the server sends just ahead of a data reply that carries no newly processed
// frame, whether that reply holds zeros or repeats the last pose.
constexpr char kDummyFrame[] = "Halcyra: [MayaMocapServer] Sending dummy frame.";

using ServerTest = CaptureTest;

// A data reply is 72 bytes, six channels of 12 bytes each. A new frame is answered with its
// values. A request with no new frame since the last one is answered with the dummy report and the
// previous values.
TEST_F(ServerTest, DataRequestsSendNewPosesOrTheLastOnesAgain) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    OpenSession(client);

    // Nothing was ever processed: six zeros.
    client.Send(CAP_CMD_DATA);
    client.ExpectReport(CAP_SEV_INFO, kDummyFrame);
    EXPECT_EQ(DataValues(client.Expect(CAP_CMD_DATA, 72)), (std::array<float, 6>{}));

    // Frame 1 with positions 0.5, 1.0 and 1.5 and angles in degrees. The reply scales positions by
    // 100 (0.5 becomes 50) and converts angles to radians.
    session.Queue(1, 0.5f, 1.0f, 1.5f, 90.0f, -45.0f, 180.0f);
    client.Send(CAP_CMD_DATA);
    const std::array<float, 6> live = DataValues(client.Expect(CAP_CMD_DATA, 72));
    const std::array<float, 6> expected = {50.0f,
                                           100.0f,
                                           150.0f,
                                           CapDegreesToRadians(90.0f),
                                           CapDegreesToRadians(-45.0f),
                                           CapDegreesToRadians(180.0f)};
    EXPECT_EQ(live, expected);
    EXPECT_EQ(session.Applied(), expected);

    // The extra payload {9, 9} does not change the answer. No frame was queued since the last
    // request, so the last values come back behind the dummy report.
    client.Send(CAP_CMD_DATA, {9, 9});
    client.ExpectReport(CAP_SEV_INFO, kDummyFrame);
    EXPECT_EQ(DataValues(client.Expect(CAP_CMD_DATA, 72)), expected);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

// Before OpenSession no pose channels exist, so the dummy reply fails and is reported as a second
// info line. The thread keeps serving and the session still opens afterwards.
TEST_F(ServerTest, DataRequestBeforeTheChannelsExistIsReportedAndServingGoesOn) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    client.Send(CAP_CMD_DATA);
    client.ExpectReport(CAP_SEV_INFO, kDummyFrame);
    client.ExpectReport(CAP_SEV_INFO,
                        "Halcyra: [MayaMocapServer] Error: CapData Dummy call failed.");
    OpenSession(client);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

// With timing on, each data request gets an extra info line ahead of the dummy report. Only its
// prefix and closing bracket are checked, because the milliseconds vary from run to run.
TEST_F(ServerTest, TimingPrecedesEveryDataRequestWithTheTimeSinceTheLast) {
    session.SetTiming(true);
    ScriptedClient client;
    auto server = StartAndConnect(client);
    OpenSession(client);
    const std::string prefix = "Halcyra: [CAP_CMD_DATA][msecs since last CapData(): ";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        client.Send(CAP_CMD_DATA);
        const Message timing = client.Next();
        ASSERT_EQ(timing.code, CAP_ERROR);
        EXPECT_EQ(timing.Severity(), CAP_SEV_INFO);
        // rfind(prefix, 0) == 0 is the starts-with test: it searches only from position 0.
        EXPECT_EQ(timing.Text().rfind(prefix, 0), 0u) << timing.Text();
        EXPECT_EQ(timing.Text().back(), ']');
        client.ExpectReport(CAP_SEV_INFO, kDummyFrame);
        client.Expect(CAP_CMD_DATA, 72);
    }
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST(CapRecordPeriodTest, OneOverTheRateInSinglePrecision) {
    struct Case {
        double rate;
        long long micros;
    };
    const Case cases[] = {
        {1.0, 1000000}, {40.0, 25000},  {100.0, 10000},  // in double precision this would be 9999
        {3.0, 333333},  {29.97, 33366},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(CapRecordPeriod(c.rate).count(), c.micros);
    }
}

// The client keys sample k at k / rate after the start, so the take must hold one sample per
// record period: not one per tracking frame, not one per data request.
TEST_F(ServerTest, ATakeHoldsOneSamplePerRecordPeriod) {
    using Clock = std::chrono::steady_clock;
    // At 10 Hz the period is 0.1 s, so a take of about 700 ms spans about seven periods.
    constexpr int32_t kRate = 10;
    constexpr double kPeriodSeconds = 1.0 / kRate;
    for (const bool askForData : {false, true}) {
        SCOPED_TRACE(askForData ? "client asking for data all along" : "silent client");
        ScriptedClient client;
        MayaMocapServerOptions options;
        // The idle period is far longer than the whole take, so it cannot be what paces the
        // samples.
        options.idlePeriod = std::chrono::seconds(60);
        auto server = StartAndConnect(client, options);
        OpenSession(client);
        session.Queue(1, 0.01f, 0.0f, 0.0f);
        client.Send(CAP_CMD_DATA);
        client.Expect(CAP_CMD_DATA, 72);

        // The reply to the start is 8 bytes. The 100 in the last value is far above the eight to
        // eleven samples this take can hold.
        client.Send(CAP_CMD_START_RECORD, Int32s({kRate, 0, 6 * 4 * 100}));
        client.Expect(CAP_CMD_START_RECORD, 8);
        const Clock::time_point started = Clock::now();
        // Frames arrive far faster than the record rate.
        int frame = 2;
        while (Clock::now() - started < std::chrono::milliseconds(700)) {
            session.Queue(frame, 0.01f * static_cast<float>(frame), 0.0f, 0.0f);
            ++frame;
            if (askForData) {
                client.Send(CAP_CMD_DATA);
                Message reply = client.Next();
                // A frame queued since the last request may already have been processed by the
                // thread, or not yet. In the second case the reply is the dummy report followed by
                // the data, so both orders are accepted.
                if (reply.code == CAP_ERROR) {
                    EXPECT_EQ(reply.Text(), kDummyFrame);
                    reply = client.Next();
                }
                EXPECT_EQ(reply.code, CAP_CMD_DATA);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        client.Send(CAP_CMD_STOP_RECORD);
        const Message recorded = client.Next();
        ASSERT_EQ(recorded.code, CAP_CMD_STOP_RECORD);
        ASSERT_GE(recorded.payload.size(), 8u);
        // The sample count is the int32 at offset 4 of the first 8-byte block.
        const int32_t samples = Int32At(recorded.payload, 4);
        // The payload is six blocks, one per channel: 8 bytes, then 4 per sample. For example, 8
        // samples give 6 × (8 + 32) = 240 bytes.
        ASSERT_EQ(recorded.payload.size(), 6u * (8u + 4u * static_cast<std::size_t>(samples)));
        // Sample 0 at the start, then one per period up to the stop: the server saw the start
        // before this client and the stop after it, by a scheduling delay at most.
        const auto periods = static_cast<int32_t>(elapsed / kPeriodSeconds);
        // Example: elapsed 0.703 s gives 7 periods, so between 8 and 11 samples are accepted. The
        // upper slack covers the start and stop the server sees slightly apart from this thread.
        EXPECT_GE(samples, periods + 1) << elapsed << " s";
        EXPECT_LE(samples, periods + 4) << elapsed << " s";
        // Each sample is the newest pose of its moment: they never go back, and the first is the
        // pose the start found.
        float previous = 0.0f;
        for (int32_t k = 0; k < samples; ++k) {
            // Channel 0's samples start at offset 8 and hold x. The queued x grows with the frame
            // number, so the samples must not decrease.
            const float x = FloatAt(recorded.payload, 8 + 4 * static_cast<std::size_t>(k));
            EXPECT_GE(x, previous) << "sample " << k;
            previous = x;
        }
        EXPECT_EQ(FloatAt(recorded.payload, 8), 1.0f);
        client.Quit();
        EXPECT_EQ(server->Join(), 0);
    }
}

// A client that keeps asking and never reads would block the thread in a send for ever, and a
// stop with it: the send gives up and the connection ends.
TEST_F(ServerTest, AClientThatStopsReadingLosesItsConnection) {
    lines.Expect("The client stopped reading");
    ScriptedClient client;
    MayaMocapServerOptions options;
    // A 200 ms send timeout on the server side lets a blocked send give up.
    options.sendTimeout = std::chrono::milliseconds(200);
    auto server = StartAndConnect(client, options);
    OpenSession(client);
    // Fails instead of hanging when the server never gives up.
    ASSERT_TRUE(client.socket().SetSendTimeout(std::chrono::seconds(20)));
    // Each request is two int32s, the command and 0. The burst of 512 requests is 4096 bytes.
    const std::vector<uint8_t> request = Int32s({CAP_CMD_DATA, 0});
    std::vector<uint8_t> burst;
    for (int i = 0; i < 512; ++i) {
        burst.insert(burst.end(), request.begin(), request.end());
    }
    bool refused = false;
    // The client never reads. The server's replies fill the socket buffers until the server stops
    // reading, and then the client's sends fail or the connection ends. The 100000-burst limit
    // ends the loop if neither happens.
    for (int i = 0; i < 100000 && !refused; ++i) {
        refused = client.socket().Send(burst.data(), burst.size()) <= 0;
    }
    EXPECT_TRUE(refused) << "the server kept reading";
    // Once the client closes, the thread still ends normally with 0.
    client.Close();
    EXPECT_EQ(server->Join(), 0);
    EXPECT_EQ(lines.Containing("The client stopped reading").size(), 1u);
}

// Short idle and accept steps keep each wait short. Each case gets its own FakeSession, so Stop
// affects only that case's server.
TEST_F(ServerTest, StopEndsTheThreadWhereverItWaits) {
    enum class Where { ForAClient, SilentClient, InsideAHeader };
    struct Case {
        const char* name;
        Where where;
    };
    const Case cases[] = {
        {"waiting for a client", Where::ForAClient},
        {"client silent", Where::SilentClient},
        {"client stalled inside a header", Where::InsideAHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession own;
        MayaMocapServerOptions options;
        options.idlePeriod = std::chrono::milliseconds(200);
        options.acceptStep = std::chrono::milliseconds(200);
        // The server is built directly on own rather than through StartAndConnect. The shared
        // state is the fixture's, so the name table checked below is the one this server used.
        ServerThread server(own, *state, "Halcyra", options);
        ASSERT_GT(server.Port(), 0);
        ScriptedClient client;
        if (c.where != Where::ForAClient) {
            ASSERT_TRUE(client.Connect(server.Port()));
            OpenSession(client);
            if (c.where == Where::InsideAHeader) {
                // Three bytes is less than one 8-byte header, so the server is left waiting for
                // the rest of it.
                client.SendRaw({0, 0, 0});
            }
        }
        own.Stop();
        EXPECT_EQ(server.Join(), 0);
        if (c.where != Where::ForAClient) {
            // The stopped server closed the connection, and the client sees it end.
            client.ExpectEnd();
        }
        // The name is gone from the table whichever way the run ended.
        for (const auto& slot : nameTable.Read()) {
            EXPECT_FALSE(slot.inUse);
        }
    }
    // None of the three stops produces a log line.
    EXPECT_TRUE(lines.All().empty());
}

// 10003, 10072 and 10113 fall where no name is known, and 0 and negative codes are unknown as
// well.
TEST(WsaErrorNameTest, KnownCodesHaveTheirConstantNameAndAnyOtherIsUnknown) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        {10004, "WSAEINTR"},       {10048, "WSAEADDRINUSE"}, {10067, "WSAEPROCLIM"},
        {10112, "WSAEREFUSED"},    {10110, "WSA_E_NO_MORE"}, {10003, "Unknown error"},
        {10072, "Unknown error"},  {10113, "Unknown error"}, {0, "Unknown error"},
        {-10004, "Unknown error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(orra::platform::WsaErrorName(c.code), c.name) << c.code;
    }
}

// ---- One run of frame production ----------------------------------------------------------------

class FrameProductionTest : public ::testing::Test {
  protected:
    // The pose channels are created once on the fixture's table before each test.
    FrameProductionTest() { channels.createPoseChannels(table, nullptr); }

    // In these tests run returns 0 when it drained the queue through its frames. It returns 1 for
    // an empty or dropped queue, a missing body or a lock it could not take.
    int Run() { return production.run(session, table, channels, nullptr, "Halcyra"); }
    std::array<float, 6> Stored() const {
        std::array<float, 6> values{};
        for (int i = 0; i < 6; ++i) {
            // Packed values are 12 bytes per channel, with the float at offset 8.
            values[i] = FloatAt(table.PackedValues(), 12 * i + 8);
        }
        return values;
    }

    LocalLines lines;
    FakeSession session;
    CapChannelTable table;
    PoseChannels channels;
    FrameProduction production;
};

// All three frames are posed in order and only the third remains in the table. Its positions 0.03,
// 0.04 and 0.05 become 3, 4 and 5.
TEST_F(FrameProductionTest, DrainsEveryQueuedFrameInOrderAndKeepsTheNewest) {
    // A stored value and an open recording, so the count check below shows that frames themselves
    // add no samples.
    ASSERT_EQ(table.StoreValues(channels.channel(0), std::array<float, 1>{0.0f}.data()), 0);
    ASSERT_EQ(table.StartRecording(6 * 4 * 10), 0);
    session.Queue(1, 0.01f, 0.0f, 0.0f);
    session.Queue(2, 0.02f, 0.0f, 0.0f);
    session.Queue(3, 0.03f, 0.04f, 0.05f, 10.0f, 20.0f, 30.0f);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(session.FramesPosed(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(session.Calls(), "poll,actions,snapshot,");
    const std::array<float, 6> third = {3.0f,
                                        4.0f,
                                        5.0f,
                                        CapDegreesToRadians(10.0f),
                                        CapDegreesToRadians(20.0f),
                                        CapDegreesToRadians(30.0f)};
    EXPECT_EQ(Stored(), third);
    EXPECT_EQ(session.Applied(), third);
    // The take's samples come from the record clock, not from the frames.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table.RecordedCount(channels.channel(i)), 0) << i;
    }
    EXPECT_EQ(session.Queued(), 0);
}

// Each case runs on its own session against the fixture's table. Without a camera only snapshot is
// called, yet the queued frames are still emptied.
TEST_F(FrameProductionTest, RunsThatStoreNothing) {
    struct Case {
        const char* name;
        std::function<void(FakeSession&)> setUp;
        std::string calls;
    };
    const Case cases[] = {
        {"empty queue", [](FakeSession&) {}, "poll,actions,snapshot,"},
        {"no camera: frames dropped, controllers left alone",
         [](FakeSession& s) {
             s.SetCamera(false);
             s.Queue(1, 1, 1, 1);
             s.Queue(2, 1, 1, 1);
         },
         "snapshot,"},
        {"tracking suspended",
         [](FakeSession& s) {
             s.SetSuspended(true);
             s.Queue(1, 1, 1, 1);
         },
         "poll,actions,snapshot,"},
        {"no tracking interface", [](FakeSession& s) { s.RemoveQueue(); },
         "poll,actions,snapshot,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession own;
        c.setUp(own);
        // A pose set beforehand. Comparing its wire form afterwards shows the run applied nothing.
        const orra::pose::AppliedPose before{{9, 9, 9}, {9, 9, 9}};
        own.SetApplied(before);
        const std::array<float, 6> beforeOnTheWire = own.Applied();
        EXPECT_EQ(production.run(own, table, channels, nullptr, "Halcyra"), 1);
        EXPECT_EQ(own.Calls(), c.calls);
        EXPECT_EQ(own.Applied(), beforeOnTheWire);
        EXPECT_EQ(own.Queued(), 0);
    }
    // None of these runs stored a value, so the fixture's table never got a value buffer.
    EXPECT_FALSE(table.HasValueBuffer());
    EXPECT_TRUE(lines.All().empty());
}

TEST_F(FrameProductionTest, MissingBodyStopsTheRunAndLeavesTheRestQueued) {
    session.Queue(1, 0.01f, 0.0f, 0.0f);
    session.Queue(2, 0.5f, 0.5f, 0.5f, 0, 0, 0, /*id=*/7);
    session.Queue(3, 0.03f, 0.0f, 0.0f);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(lines
                  .Containing("Halcyra: [MayaMocapServer] Cannot find RigidBody in "
                              "MocapFrameOfData.")
                  .size(),
              1u);
    EXPECT_EQ(Stored()[0], 1.0f);
    EXPECT_EQ(session.Applied()[0], 1.0f);
    EXPECT_EQ(session.Queued(), 1);
    // The lock was released: this thread's next run takes the third frame.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Stored()[0], 3.0f);
}

TEST_F(FrameProductionTest, QueueLockHeldElsewhereLeavesTheFramesQueued) {
    lines.Expect("Cannot lock FrameQueue.");
    session.Queue(1, 1, 1, 1);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The holder takes the queue lock with a 1000 ms wait and keeps it until release is set. The
    // main thread waits for held, so Run is sure to find the lock taken.
    std::thread holder([&] {
        ASSERT_TRUE(session.QueueLock().Lock(1000));
        held = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        session.QueueLock().Unlock();
    });
    while (!held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The run cannot take the lock and returns 1 without touching the queued frame.
    EXPECT_EQ(Run(), 1);
    release = true;
    holder.join();
    EXPECT_EQ(lines.Containing("Halcyra: [MayaMocapServer] Cannot lock FrameQueue.").size(), 1u);
    EXPECT_EQ(session.Queued(), 1);
}

// Resets are pending while two frames are drained, yet each smoother reset is logged exactly once,
// translation before rotation.
TEST_F(FrameProductionTest, SmootherRestartsAreReportedOnce) {
    session.SetResetsPending();
    session.Queue(1, 1, 1, 1);
    session.Queue(2, 1, 1, 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(lines.All(), (std::vector<std::string>{
                               "Halcyra: [MayaMocapServer]Trans Smoother Reset.",
                               "Halcyra: [MayaMocapServer]Rotation Smoother Reset.",
                           }));
}

TEST_F(FrameProductionTest, AnglesBecomeRadiansWithOneSinglePrecisionRounding) {
    // Expected values worked out apart from this code: float32(float32(deg) x pi / 180).
    struct Case {
        double degrees;
        float radians;
    };
    const Case cases[] = {
        {3.1261869746249449, 0.054562259465456009f},
        {-4.995065896644773, -0.087180346250534058f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The degrees are rounded to float before they are queued, as the worked values assume.
        const float degrees = static_cast<float>(c.degrees);
        session.Queue(1, 0, 0, 0, degrees, degrees, degrees);
        EXPECT_EQ(Run(), 0);
        for (int i = 3; i < 6; ++i) {
            EXPECT_EQ(Stored()[i], c.radians) << "channel " << i;
        }
    }
}

// The fixture already created the channels and stored a value, so a second PoseChannels fails to
// create its own.
TEST_F(FrameProductionTest, ChannelsAreCreatedOnceAndFailuresReported) {
    PoseChannels again;
    // The table is frozen once a value is stored: a second set cannot be made.
    ASSERT_EQ(table.StoreValues(channels.channel(0), std::array<float, 1>{0.0f}.data()), 0);
    lines.Expect("Lumis Orra: [MayaMocapServer] Error creating");
    again.createPoseChannels(table, nullptr);
    again.createPoseChannels(table, nullptr);
    EXPECT_TRUE(again.created());
    // Six lines over two calls is one per channel, so the second call neither retries nor reports
    // again. zRot is reported as the last of the six.
    EXPECT_EQ(lines.Containing("Lumis Orra: [MayaMocapServer] Error creating").size(), 6u);
    EXPECT_EQ(lines.Containing("Error creating zRot channel.").size(), 1u);
    const float values[6] = {1, 2, 3, 4, 5, 6};
    again.store(table, values);  // handles empty: nothing happens
    EXPECT_EQ(table.RecordCount(), 7);
}

}  // namespace
}  // namespace capture_test
