// The capture protocol as a client sees it over a real TCP connection: framing, replies and
// their layouts, record mode, and what the server does with malformed input.

#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "capture/CapChannelTable.h"
#include "capture/CapMemoryStream.h"
#include "capture/CapTcpStream.h"

namespace capture_test {
namespace {

constexpr char kErrorOcurred[] =
    "Halcyra: [MayaMocapServer] Error ocurred - exiting Error: CapData call failed.";
constexpr char kDummyFrame[] = "Halcyra: [MayaMocapServer] Sending dummy frame.";

using ProtocolTest = CaptureTest;

// Six channels of one value each (types 3 to 8) and the value buffer they share.
void CreateSixChannels(CapChannelTable& table, CapChannel (&channels)[6]) {
    for (int i = 0; i < 6; ++i) {
        channels[i] = CapCreateChannel(table, "c", 3 + i, 1);
    }
    const float zero = 0.0f;
    ASSERT_EQ(CapStoreValues(table, channels[0], &zero), 0);
}

std::vector<uint8_t> StartRecordPayload(int32_t whole, int32_t millionths, int32_t bytes) {
    return Int32s({whole, millionths, bytes});
}

// A data request answered with the dummy frame, so that values exist.
Message DummyData(ScriptedClient& client) {
    client.Send(CAP_CMD_DATA);
    client.ExpectReport(CAP_SEV_INFO, kDummyFrame);
    return client.Expect(CAP_CMD_DATA, 72);
}

TEST_F(ProtocolTest, PeerClosingInsideAMessageEndsTheRunAsQuit) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> partialPayload = Int32s({CAP_CMD_START_RECORD, 12});
    partialPayload.insert(partialPayload.end(), {0, 0, 0, 40});
    const Case cases[] = {
        {"three bytes of a header", {0, 0, 0}},
        {"four of twelve payload bytes", partialPayload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient client;
        auto server = StartAndConnect(client);
        client.SendRaw(c.bytes);
        ASSERT_TRUE(client.socket().ShutdownSend());
        client.ExpectReport(CAP_SEV_INFO, "Halcyra: [MayaMocapServer] CAP_QUIT received.");
        client.ExpectEnd();
        EXPECT_EQ(server->Join(), 0);
    }
    EXPECT_TRUE(lines.Containing("Error in handle client").empty());
}

TEST_F(ProtocolTest, OversizedHeaderEndsTheRunWithoutAllocatingAndTheNextClientIsServed) {
    lines.Expect("[MayaMocapServer] Error in handle client -1");
    const uint32_t lengths[] = {(1u << 20) + 1, 0x7fffffffu, 0x80000000u /* 2 GiB */, 0xffffffffu};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        const std::size_t capacity = state->receiver.BufferCapacity();
        {
            ScriptedClient client;
            auto server = StartAndConnect(client);
            client.SendRaw(Int32s({CAP_CMD_DATA, static_cast<int32_t>(length)}));
            client.ExpectReport(CAP_SEV_INFO, "Halcyra: [MayaMocapServer] CAP_ERROR received.");
            client.ExpectEnd();
            EXPECT_EQ(server->Join(), 0);
        }
        EXPECT_EQ(state->receiver.BufferCapacity(), capacity);

        ScriptedClient next;
        auto server = StartAndConnect(next);
        OpenSession(next);
        next.Quit();
        EXPECT_EQ(server->Join(), 0);
    }
    EXPECT_EQ(lines.Containing("Error in handle client -1").size(), 4u);
}

TEST_F(ProtocolTest, PayloadOfExactlyTheLimitIsReadAndServingGoesOn) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    client.Send(8, std::vector<uint8_t>(1u << 20, 0x5a));
    client.ExpectReport(CAP_SEV_ERROR, "Halcyra: [MayaMocapServer] Unknown server command.");
    OpenSession(client);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, UnknownCodesAreReportedAndServingGoesOn) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    for (int32_t code : {8, 10, -1, 1000}) {
        SCOPED_TRACE(code);
        client.Send(code, Int32s({1, 2}));
        client.ExpectReport(CAP_SEV_ERROR, "Halcyra: [MayaMocapServer] Unknown server command.");
    }
    OpenSession(client);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, VersionMismatchGetsOneErrorReportAndNoReply) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    client.Send(CAP_CMD_VERSION, Int32s({299}));
    client.ExpectReport(CAP_SEV_ERROR, "Halcyra: Protocol mismatch: client = 299, server = 300\n");
    client.ExpectReport(CAP_SEV_ERROR, kErrorOcurred);
    // The next reply is the hello's: no version reply was left in between.
    OpenSession(client);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, PayloadsTooShortForTheirFields) {
    struct Case {
        int32_t code;
        std::vector<uint8_t> payload;
        bool replied;  // the hello's texts are ignored, so a short hello is still answered
    };
    const Case cases[] = {
        {CAP_CMD_VERSION, {}, false},
        {CAP_CMD_VERSION, {0, 0, 1}, false},
        {CAP_CMD_START_RECORD, Int32s({40, 0}), false},
        {CAP_CMD_HELLO, {'x'}, true},
    };
    ScriptedClient client;
    auto server = StartAndConnect(client);
    OpenSession(client);
    DummyData(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        client.Send(c.code, c.payload);
        if (c.replied) {
            client.Expect(c.code, 4);
        } else {
            client.ExpectReport(CAP_SEV_ERROR, kErrorOcurred);
        }
    }
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, InfoReplyCarriesNameVersionAndDescription) {
    ScriptedClient client;
    auto server = StartAndConnect(client);
    client.Send(CAP_CMD_INFO);
    const Message info = client.Expect(CAP_CMD_INFO, 336);
    std::vector<uint8_t> expected(336, 0);
    std::memcpy(&expected[0], "Halcyra", 7);
    std::memcpy(&expected[64], "1.0", 3);
    std::memcpy(&expected[80], "Halcyra capture server - v1.0", 29);
    EXPECT_EQ(info.payload, expected);
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, ChannelInfoDescribesTheSixPoseChannelsAcrossConnections) {
    std::vector<uint8_t> first;
    {
        ScriptedClient client;
        auto server = StartAndConnect(client);
        client.Send(CAP_CMD_CHANNELS);
        first = client.Expect(CAP_CMD_CHANNELS, 40 + 7 * 96).payload;
        client.Send(CAP_CMD_CHANNELS, {1, 2, 3});
        EXPECT_EQ(client.Expect(CAP_CMD_CHANNELS, 712).payload, first);
        client.Quit();
        EXPECT_EQ(server->Join(), 0);
    }
    ASSERT_EQ(first.size(), 712u);
    const int32_t header[] = {1, 0, 100, 0, 100, 0, 524288, 1, 7, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Int32At(first, 4 * i), header[i]) << "header field " << i;
    }
    // Root: index, parent, first child, next sibling, no name, N, capacity, value words.
    auto record = [&](int r, std::size_t offset) { return Int32At(first, 40 + 96 * r + offset); };
    EXPECT_EQ(record(0, 0), 0);
    EXPECT_EQ(record(0, 4), -1);
    EXPECT_EQ(record(0, 8), 1);
    EXPECT_EQ(record(0, 12), -1);
    EXPECT_EQ(record(0, 48), 7);
    EXPECT_EQ(record(0, 52), 200);
    EXPECT_EQ(record(0, 56), 0);
    const char* names[] = {"PosX", "PosY", "PosZ", "RotX", "RotY", "RotZ"};
    for (int r = 1; r <= 6; ++r) {
        SCOPED_TRACE(names[r - 1]);
        EXPECT_EQ(record(r, 0), r);
        EXPECT_EQ(record(r, 4), 0);
        EXPECT_EQ(record(r, 8), -1);
        EXPECT_EQ(record(r, 12), r < 6 ? r + 1 : -1);
        char name[33] = {};
        std::memcpy(name, &first[40 + 96 * r + 16], 32);
        EXPECT_STREQ(name, names[r - 1]);
        EXPECT_EQ(record(r, 48), r + 2);  // type codes 3..8
        EXPECT_EQ(record(r, 52), 0);
        EXPECT_EQ(record(r, 56), 1);
    }
    for (int r = 0; r <= 6; ++r) {
        for (std::size_t b = 60; b < 96; ++b) {
            ASSERT_EQ(first[40 + 96 * r + b], 0) << "record " << r << " byte " << b;
        }
    }

    // A later connection finds the same channels; once values exist the root counts them.
    ScriptedClient client;
    auto server = StartAndConnect(client);
    client.Send(CAP_CMD_CHANNELS);
    EXPECT_EQ(client.Expect(CAP_CMD_CHANNELS, 712).payload, first);
    DummyData(client);
    client.Send(CAP_CMD_CHANNELS);
    const Message after = client.Expect(CAP_CMD_CHANNELS, 712);
    EXPECT_EQ(Int32At(after.payload, 40 + 56), 18);  // 72 bytes in 32-bit words
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, StartRecordClampsTheRateAndRepliesLittleEndian) {
    struct Case {
        int32_t whole, millionths;
        std::vector<uint8_t> reply;
    };
    const Case cases[] = {
        {0, 500000, {1, 0, 0, 0, 0, 0, 0, 0}},             // 0.5 -> 1
        {250, 250000, {100, 0, 0, 0, 0, 0, 0, 0}},         // 250.25 -> 100
        {-5, 0, {1, 0, 0, 0, 0, 0, 0, 0}},                 // below the range
        {29, 500000, {29, 0, 0, 0, 0x20, 0xa1, 0x07, 0}},  // 29.5: 500000 = 0x07a120
        {0, 2000000000, {100, 0, 0, 0, 0, 0, 0, 0}},       // 2000 from the fraction
    };
    ScriptedClient client;
    auto server = StartAndConnect(client);
    OpenSession(client);
    DummyData(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.whole) + "." + std::to_string(c.millionths));
        // 20 bytes hold no sample: the stop reply is six empty channels however long it ran.
        client.Send(CAP_CMD_START_RECORD, StartRecordPayload(c.whole, c.millionths, 20));
        EXPECT_EQ(client.Expect(CAP_CMD_START_RECORD, 8).payload, c.reply);
        client.Send(CAP_CMD_STOP_RECORD);
        client.Expect(CAP_CMD_STOP_RECORD, 48);
    }
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

TEST_F(ProtocolTest, StartRecordRefusals) {
    struct Case {
        const char* name;
        int32_t bufferBytes;
        bool dataFirst;
    };
    const Case cases[] = {
        {"before any data request", 240, false},
        {"negative size", -4, true},
        {"above 64 MiB", (64 << 20) + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_unique<CaptureServerState>();
        ScriptedClient client;
        auto server = StartAndConnect(client);
        OpenSession(client);
        if (c.dataFirst) {
            DummyData(client);
        }
        client.Send(CAP_CMD_START_RECORD, StartRecordPayload(40, 0, c.bufferBytes));
        client.ExpectReport(CAP_SEV_ERROR, kErrorOcurred);
        EXPECT_FALSE(state->channels.Recording());
        EXPECT_EQ(state->channels.RecordBufferBytes(), 0);
        client.Quit();
        EXPECT_EQ(server->Join(), 0);
    }
}

// A refused start drops the record buffer; a stop after it, right away or after other commands,
// answers with six empty channels instead of reading through the dropped buffer (the host's
// crash). Driven through the command loop over bytes in memory: one thread, no socket.
TEST_F(ProtocolTest, StopAfterARefusedStartSendsEmptyChannels) {
    const std::vector<uint8_t> granted = StartRecordPayload(40, 0, 240);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> startsBeforeStop;  // the payloads of the starts
        int refused;
    };
    const Case cases[] = {
        {"granted, then negative", {granted, StartRecordPayload(40, 0, -4)}, 1},
        {"granted, then above 64 MiB", {granted, StartRecordPayload(40, 0, (64 << 20) + 1)}, 1},
        {"refused alone", {StartRecordPayload(40, 0, -4)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_unique<CaptureServerState>();
        std::vector<uint8_t> input;
        auto add = [&input](const std::vector<uint8_t>& bytes) {
            input.insert(input.end(), bytes.begin(), bytes.end());
        };
        add(MessageBytes(CAP_CMD_CHANNELS));
        add(MessageBytes(CAP_CMD_DATA));
        for (const std::vector<uint8_t>& start : c.startsBeforeStop) {
            add(MessageBytes(CAP_CMD_START_RECORD, start));
            add(MessageBytes(CAP_CMD_DATA));  // stores values, recorded while a run is on
        }
        add(MessageBytes(CAP_CMD_STOP_RECORD));
        add(MessageBytes(CAP_QUIT));

        CapMemoryStream client(input.data(), input.size());
        CaptureServerNames names;
        MayaMocapServer server(session, names, *state);
        EXPECT_EQ(server.handleClient(client), 0);
        EXPECT_EQ(client.BytesLeft(), 0u);

        int errors = 0;
        int stops = 0;
        for (const Message& m : SplitMessages(client.Sent())) {
            if (m.code == CAP_ERROR && m.Text() == kErrorOcurred) {
                ++errors;
            }
            if (m.code != CAP_CMD_STOP_RECORD) {
                continue;
            }
            ++stops;
            ASSERT_EQ(m.payload.size(), 48u);
            for (int32_t channel = 1; channel <= 6; ++channel) {
                EXPECT_EQ(Int32At(m.payload, 8 * (channel - 1)), channel);
                EXPECT_EQ(Int32At(m.payload, 8 * (channel - 1) + 4), 0);
            }
        }
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(errors, c.refused);
        EXPECT_EQ(state->channels.RecordBufferBytes(), 0);
    }
}

// The bytes of a client in memory, and a client that acts the moment the server's start-record
// reply reaches it: a frame arrives right then.
class FrameOnStartReply final : public CapStream {
  public:
    FrameOnStartReply(CapMemoryStream& inner, FakeSession& session)
        : inner_(inner), session_(session) {}
    bool IsOpen() const override { return inner_.IsOpen(); }
    int WaitReadable(std::chrono::microseconds timeout) const override {
        return inner_.WaitReadable(timeout);
    }
    long Receive(void* buffer, std::size_t capacity) override {
        return inner_.Receive(buffer, capacity);
    }
    long Send(const void* data, std::size_t bytes) override {
        const std::vector<uint8_t> header = Int32s({CAP_CMD_START_RECORD, 8});
        if (bytes >= header.size() && std::memcmp(data, header.data(), header.size()) == 0) {
            session_.Queue(3, 0.07f, 0.0f, 0.0f);
        }
        return inner_.Send(data, bytes);
    }
    bool Shutdown() override { return inner_.Shutdown(); }

  private:
    CapMemoryStream& inner_;
    FakeSession& session_;
};

// Sample 0 of a take is the pose the start found, whatever the client does once it hears that
// recording began.
TEST_F(ProtocolTest, SampleZeroIsThePoseTheStartFound) {
    std::vector<uint8_t> input;
    for (const std::vector<uint8_t>& message :
         {MessageBytes(CAP_CMD_CHANNELS), MessageBytes(CAP_CMD_DATA),
          MessageBytes(CAP_CMD_START_RECORD, StartRecordPayload(1, 0, 240)),
          MessageBytes(CAP_CMD_DATA), MessageBytes(CAP_CMD_STOP_RECORD), MessageBytes(CAP_QUIT)}) {
        input.insert(input.end(), message.begin(), message.end());
    }
    session.Queue(1, 0.05f, 0.0f, 0.0f);
    CapMemoryStream memory(input.data(), input.size());
    FrameOnStartReply client(memory, session);
    CaptureServerNames names;
    MayaMocapServer server(session, names, *state);
    EXPECT_EQ(server.handleClient(client), 0);

    const std::vector<Message> sent = SplitMessages(memory.Sent());
    const auto stop = std::find_if(sent.begin(), sent.end(),
                                   [](const Message& m) { return m.code == CAP_CMD_STOP_RECORD; });
    ASSERT_NE(stop, sent.end());
    // Channel 1 (X, cm): one sample at a rate of 1 a second, taken before the reply went out.
    ASSERT_EQ(Int32At(stop->payload, 0), 1);
    ASSERT_EQ(Int32At(stop->payload, 4), 1);
    EXPECT_EQ(FloatAt(stop->payload, 8), 5.0f);
    // The frame that came with the reply reached the live values all the same.
    EXPECT_EQ(session.Applied()[0], 7.0f);
}

// With latency compensation the channels show a pose ahead of the measured one, and keep showing
// it when the host asks again before a frame comes; the take records the measured pose, and the
// session hears of each sample the host will get, with its frame and timecode.
TEST_F(ProtocolTest, ThePredictionIsShownLiveAndTheTakeKeepsTheMeasuredPose) {
    std::vector<uint8_t> input;
    for (const std::vector<uint8_t>& message :
         {MessageBytes(CAP_CMD_CHANNELS), MessageBytes(CAP_CMD_DATA),
          MessageBytes(CAP_CMD_START_RECORD, StartRecordPayload(1, 0, 240)),
          MessageBytes(CAP_CMD_DATA), MessageBytes(CAP_CMD_DATA), MessageBytes(CAP_CMD_STOP_RECORD),
          MessageBytes(CAP_QUIT)}) {
        input.insert(input.end(), message.begin(), message.end());
    }
    session.SetLead(2.0);
    session.SetTimecode(0x01020304);
    session.Queue(1, 0.05f, 0.0f, 0.0f);
    CapMemoryStream memory(input.data(), input.size());
    FrameOnStartReply client(memory, session);  // frame 3 comes with the start's reply
    CaptureServerNames names;
    MayaMocapServer server(session, names, *state);
    EXPECT_EQ(server.handleClient(client), 0);

    std::vector<float> shownX;
    std::vector<uint8_t> recorded;
    for (const Message& m : SplitMessages(memory.Sent())) {
        if (m.code == CAP_CMD_DATA) {
            shownX.push_back(DataValues(m)[0]);
        } else if (m.code == CAP_CMD_STOP_RECORD) {
            recorded = m.payload;
        }
    }
    // Frame 1 ahead, frame 3 ahead, and frame 3's prediction again as the dummy frame.
    EXPECT_EQ(shownX, (std::vector<float>{7.0f, 9.0f, 9.0f}));
    ASSERT_GE(recorded.size(), 12u);
    ASSERT_EQ(Int32At(recorded, 4), 1);
    EXPECT_EQ(FloatAt(recorded, 8), 5.0f);
    EXPECT_EQ(session.TakeRate(), 1.0);
    const std::vector<orra::pose::AppliedPose> samples = session.TakeSamples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].positionCm[0], 5.0f);
    EXPECT_EQ(samples[0].frameNumber, 1);
    EXPECT_EQ(samples[0].timecode, 0x01020304u);
    EXPECT_EQ(session.FramesStored(), (std::vector<int32_t>{1, 3}));
}

TEST_F(ProtocolTest, RefusedStartRecordStillSetsTheWaitPeriod) {
    ScriptedClient client;
    MayaMocapServerOptions options;
    options.idlePeriod = std::chrono::seconds(60);
    auto server = StartAndConnect(client, options);
    OpenSession(client);
    client.Send(CAP_CMD_START_RECORD, StartRecordPayload(100, 0, 240));
    client.ExpectReport(CAP_SEV_ERROR, kErrorOcurred);
    // At 100 per second the notices come every 10 ms; a 60 s period would send none.
    for (int i = 0; i < 3; ++i) {
        const Message m = client.ReadAny();
        ASSERT_EQ(m.code, CAP_ERROR);
        EXPECT_EQ(m.Text(), std::string("Halcyra: ") + kTimeoutNotice);
    }
    client.Quit();
    EXPECT_EQ(server->Join(), 0);
}

// ---- The channel table on its own ------------------------------------------------------------

TEST(CapChannelTableTest, NamesAreCutToThirtyTwoBytesWithoutTerminator) {
    const std::string names[] = {std::string(31, 'a'), std::string(32, 'b'), std::string(40, 'c')};
    CapChannelTable table;
    for (const std::string& name : names) {
        ASSERT_NE(CapCreateChannel(table, name.c_str(), 3, 1), kCapNoChannel);
    }
    const std::vector<uint8_t> info = table.ChannelInfoPayload({});
    for (int r = 1; r <= 3; ++r) {
        const std::string& name = names[r - 1];
        SCOPED_TRACE(name.size());
        const uint8_t* field = &info[40 + 96 * r + 16];
        const std::size_t kept = std::min<std::size_t>(name.size(), 32);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), kept), name.substr(0, kept));
        for (std::size_t b = kept; b < 32; ++b) {
            EXPECT_EQ(field[b], 0);
        }
        EXPECT_EQ(Int32At(info, 40 + 96 * r + 48), 3);  // the name did not spill into the type
    }
}

TEST(CapChannelTableTest, GrowsByTwoHundredRecordsAndFreezesAtTheFirstStoredValue) {
    CapChannelTable table;
    for (int i = 0; i < 199; ++i) {
        ASSERT_NE(CapCreateChannel(table, "c", 3, i % 2), kCapNoChannel);
    }
    EXPECT_EQ(table.RecordCapacity(), 200);
    const CapChannel last = CapCreateChannel(table, "last", 3, 1);
    EXPECT_EQ(last, 200);
    EXPECT_EQ(table.RecordCapacity(), 400);
    // Channels of odd index hold no values and get no place in the value buffer.
    const float value = 1.5f;
    EXPECT_EQ(CapStoreValues(table, 1, &value), -1);
    EXPECT_EQ(CapStoreValues(table, last, &value), 0);
    EXPECT_EQ(table.PackedValues().size(), (99u + 1u) * 12u);
    EXPECT_EQ(CapCreateChannel(table, "late", 3, 1), kCapNoChannel);
    EXPECT_EQ(CapStoreValues(table, kCapNoChannel, &value), 0);
    EXPECT_EQ(CapStoreValues(table, last, nullptr), 0);
}

TEST(CapChannelTableTest, RecordBufferIsSharedAmongTheChannels) {
    struct Case {
        int32_t bufferBytes;
        int samples;
        int32_t kept;  // values per channel in the recorded reply
    };
    const Case cases[] = {
        {20, 3, 0},     // too small for one sample of six values
        {240, 12, 10},  // ten samples; the eleventh and twelfth are dropped
        {24, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferBytes);
        CapChannelTable table;
        CapChannel channels[6];
        ASSERT_NO_FATAL_FAILURE(CreateSixChannels(table, channels));
        ASSERT_EQ(table.StartRecording(c.bufferBytes), 0);
        for (int k = 1; k <= c.samples; ++k) {
            for (int i = 0; i < 6; ++i) {
                const float value = static_cast<float>(10 * k + i);
                ASSERT_EQ(CapStoreValues(table, channels[i], &value), 0);
                // Storing alone records nothing.
                EXPECT_EQ(table.RecordedCount(channels[i]), std::min(k - 1, c.kept));
            }
            EXPECT_EQ(CapRecordSample(table), k <= c.kept ? 0 : 1);
        }
        table.StopRecording();
        EXPECT_EQ(CapRecordSample(table), 1);  // nothing is taken once recording is off
        const std::vector<uint8_t> recorded = table.RecordedPayload();
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(6 * (8 + 4 * c.kept)));
        std::size_t at = 0;
        for (int32_t channel = 1; channel <= 6; ++channel) {
            EXPECT_EQ(Int32At(recorded, at), channel);
            EXPECT_EQ(Int32At(recorded, at + 4), c.kept);
            at += 8;
            for (int32_t k = 1; k <= c.kept; ++k, at += 4) {
                EXPECT_EQ(FloatAt(recorded, at), static_cast<float>(10 * k + channel - 1));
            }
        }
    }
}

// What a refused start leaves behind, in sequences of starts, samples and stops: nothing
// recorded, and a buffer that a later granted start can fill again.
TEST(CapChannelTableTest, RefusedStartLeavesNothingRecorded) {
    constexpr int32_t kTooLarge = (64 << 20) + 1;
    struct Step {
        char what;  // 's' start with bytes, 'r' record a sample, 'p' stop
        int32_t bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"valid, negative, stop", {{'s', 240}, {'r', 0}, {'r', 0}, {'s', -4}, {'p', 0}}},
        {"valid, too large, stop", {{'s', 240}, {'r', 0}, {'s', kTooLarge}, {'p', 0}}},
        {"valid, stop, refused, stop", {{'s', 240}, {'r', 0}, {'p', 0}, {'s', -1}, {'p', 0}}},
        {"refused while recording, sample, stop", {{'s', 240}, {'r', 0}, {'s', -4}, {'r', 0}}},
        {"refused alone, stop", {{'s', kTooLarge}, {'p', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapChannelTable table;
        CapChannel channels[6];
        ASSERT_NO_FATAL_FAILURE(CreateSixChannels(table, channels));
        const float value = 2.5f;
        ASSERT_EQ(CapStoreValues(table, channels[0], &value), 0);
        for (const Step& step : c.steps) {
            if (step.what == 's') {
                EXPECT_EQ(table.StartRecording(step.bytes), step.bytes == 240 ? 0 : -1);
            } else if (step.what == 'r') {
                CapRecordSample(table);
            } else {
                table.StopRecording();
            }
        }
        table.StopRecording();
        EXPECT_EQ(table.RecordBufferBytes(), 0);
        const std::vector<uint8_t> recorded = table.RecordedPayload();
        ASSERT_EQ(recorded.size(), 48u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(table.RecordedCount(channels[i]), 0);
            EXPECT_EQ(Int32At(recorded, 8 * i), channels[i]);
            EXPECT_EQ(Int32At(recorded, 8 * i + 4), 0);
        }

        ASSERT_EQ(table.StartRecording(240), 0);
        EXPECT_EQ(CapRecordSample(table), 0);
        table.StopRecording();
        const std::vector<uint8_t> again = table.RecordedPayload();
        ASSERT_EQ(again.size(), 6u * 12u);
        EXPECT_EQ(Int32At(again, 4), 1);
        EXPECT_EQ(FloatAt(again, 8), value);
    }
}

TEST(CapChannelTableTest, LastFourValuesAreKeptAtUnitLength) {
    struct Case {
        std::vector<float> sample;
        std::vector<float> stored;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}},
        {{1e-9f, 0, 0, 0}, {1, 0, 0, 0}},
        {{7, 0, 0, 3, 4}, {7, 0, 0, 0.6f, 0.8f}},
        {{7, 8, 9}, {7, 8, 9}},  // fewer than four: as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample.size());
        CapChannelTable table;
        const CapChannel channel =
            CapCreateChannel(table, "q", 9, static_cast<int32_t>(c.sample.size()));
        ASSERT_EQ(CapStoreValues(table, channel, c.sample.data()), 0);
        const std::vector<uint8_t>& packed = table.PackedValues();
        ASSERT_EQ(packed.size(), 8 + 4 * c.sample.size());
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_FLOAT_EQ(FloatAt(packed, 8 + 4 * i), c.stored[i]) << "value " << i;
        }
    }
}

// The data segments a plain client socket has received so far, as the kernel counts them; false
// when the kernel does not count them.
bool DataSegmentsIn(int fd, uint32_t* segments) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in) {
        return false;
    }
    *segments = info.tcpi_data_segs_in;
    return true;
}

// A message leaves whole in one send, and so does a report with the reply behind it: with send
// coalescing off, every send is a segment of its own, and each segment wakes the client.
TEST(CapSendMessageTest, AMessageAndTheReportAheadOfItLeaveInOneSegment) {
    TcpSocket listener;
    int resolverError = 0;
    ASSERT_TRUE(listener.BindListener("0", orra::platform::IpFamily::V4,
                                      orra::platform::ListenScope::Loopback, &resolverError));
    ASSERT_TRUE(listener.Listen(1));
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listener.LocalPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TcpSocket server;
    ASSERT_TRUE(listener.Accept(&server));
    ASSERT_TRUE(server.SetNoDelay(true));
    CapTcpStream stream(server);
    uint32_t segments = 0;
    if (!DataSegmentsIn(client, &segments)) {
        close(client);
        GTEST_SKIP() << "this kernel does not count received data segments";
    }

    constexpr char kText[] = "[MayaMocapServer] Sending dummy frame.";
    constexpr std::size_t kReport = kCapHeaderBytes + kCapMessagePayloadBytes;
    struct Case {
        std::size_t payload;
        bool report;
        bool oneSegment;
    };
    const Case cases[] = {
        {0, false, true},       // a header alone
        {72, false, true},      // a data reply of the six channels
        {260, false, true},     // a report
        {712, false, true},     // the channel info of the six channels
        {4088, false, true},    // the most that leaves in one send
        {20000, false, false},  // more goes on in further sends, intact
        {72, true, true},       // the dummy frame: its report and the data reply
        {20000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.payload) + (c.report ? " behind a report" : ""));
        std::vector<uint8_t> payload(c.payload);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<uint8_t>(i * 7 + c.payload);
        }
        uint32_t before = 0;
        ASSERT_TRUE(DataSegmentsIn(client, &before));
        if (c.report) {
            ASSERT_EQ(CapSendReportAndMessage(stream, CAP_SEV_INFO, "Halcyra", kText, CAP_CMD_DATA,
                                              payload.data(), payload.size()),
                      0);
        } else {
            ASSERT_EQ(CapSendMessage(stream, CAP_CMD_DATA, payload.data(), payload.size()), 0);
        }

        const std::size_t ahead = c.report ? kReport : 0;
        std::vector<uint8_t> received(ahead + kCapHeaderBytes + c.payload);
        std::size_t got = 0;
        while (got < received.size()) {
            pollfd entry{client, POLLIN, 0};
            ASSERT_EQ(poll(&entry, 1, 20000), 1) << "after " << got << " bytes";
            const ssize_t n = recv(client, received.data() + got, received.size() - got, 0);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        if (c.report) {
            EXPECT_EQ(Int32At(received, 0), CAP_ERROR);
            EXPECT_EQ(Int32At(received, 4), 260);
            EXPECT_EQ(Int32At(received, 8), CAP_SEV_INFO);
            const std::string text(reinterpret_cast<const char*>(&received[12]), 256);
            EXPECT_EQ(text, std::string("Halcyra: ") + kText + std::string(256 - 9 - 38, '\0'));
        }
        EXPECT_EQ(Int32At(received, ahead), CAP_CMD_DATA);
        EXPECT_EQ(Int32At(received, ahead + 4), static_cast<int32_t>(c.payload));
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                               received.begin() + static_cast<long>(ahead + kCapHeaderBytes)));
        uint32_t after = 0;
        ASSERT_TRUE(DataSegmentsIn(client, &after));
        if (c.oneSegment) {
            EXPECT_EQ(after - before, 1u);
        }
    }
    close(client);

    // Without a connection the report is a local line, and the message fails.
    LocalLines lines;
    TcpSocket closed;
    CapTcpStream closedStream(closed);
    const uint8_t values[72] = {};
    EXPECT_EQ(CapSendReportAndMessage(closedStream, CAP_SEV_INFO, "Halcyra", kText, CAP_CMD_DATA,
                                      values, sizeof values),
              -1);
    EXPECT_EQ(lines.All(), std::vector<std::string>{std::string("Halcyra: ") + kText});
}

}  // namespace
}  // namespace capture_test
