/*
 * Runs ClientCore and UnicastClientCore against loopback simulators and stray sockets. It checks
 * connecting, streaming, requests, model definitions, echo and keepalive traffic, teardown, and
 * the dropping of packets from addresses other than the connected server. Tests that need a server
 * start their own simulator at a separate final octet of 127.0.3.x through SimulatorAt and
 * TestAddress, and a Stranger on another octet plays the foreign sender. Frames reach a FrameSink
 * through SetFrameHandler, and its WaitFor takes a total frame count. Log lines are checked
 * through LogCapture, with the warnings and errors each test provokes announced by Expect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoopbackPeers.h"
#include "vorlink/ClientCore.h"
#include "vorlink/UnicastClientCore.h"
#include "vorlink/VorlinkClient.h"
#include "vorlink/VorlinkMessages.h"
#include "vorlink/VorlinkPacker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both kinds come back behind a ClientCore pointer, so parameterized and looped tests run one body
// for multicast and unicast.
std::unique_ptr<ClientCore> MakeCore(bool unicast) {
    if (unicast) {
        return std::make_unique<UnicastClientCore>();
    }
    return std::make_unique<ClientCore>();
}

// One streaming scenario. name doubles as the test-name suffix, address is the simulator's final
// octet, and major.minor is the protocol version the simulator announces.
struct StreamCase {
    const char* name;
    int address;
    bool unicast;
    uint8_t major;
    uint8_t minor;
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

// Connects, streams, answers requests and model definitions in each mode and protocol family;
// the timing thread keeps echoing only for servers of protocol 3 and later.
TEST_P(StreamTest, ConnectsStreamsAndAnswers) {
    const StreamCase c = GetParam();
    LogCapture log;
    log.Expect(kNoHostName);
    VorlinkSimulatorOptions options = SimulatorAt(c.address, c.unicast);
    options.protocolMajor = c.major;
    options.protocolMinor = c.minor;
    // Two bodies with ids 7 and 3; frames must carry them in this order.
    options.bodies = {{"CameraRig", 7}, {"Wand", 3}};
    options.app = "Halcyra";
    options.appVersion[0] = 4;
    options.appVersion[3] = 2;
    auto simulator = StartSimulator(options);

    std::unique_ptr<ClientCore> core = MakeCore(c.unicast);
    // IsMulticast follows the kind made, so unicast cores answer false.
    EXPECT_EQ(core->IsMulticast(), !c.unicast);
    FrameSink sink;
    core->SetFrameHandler(&FrameSink::Handle, &sink);
    ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(c.address).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok)
        << log.Dump();

    // hostIP holds the server's address octets: 127.0.3.x gives 3 at index 2 and the case's octet
    // at index 3.
    HostInfo info;
    ASSERT_EQ(core->GetHostInfo(&info), VorlinkErrorCode::Ok);
    EXPECT_TRUE(info.hostPresent);
    EXPECT_STREQ(info.hostApp, "Halcyra");
    EXPECT_EQ(info.hostVersion[0], 4);
    EXPECT_EQ(info.hostVersion[3], 2);
    EXPECT_EQ(info.protocolVersion[0], c.major);
    EXPECT_EQ(info.protocolVersion[1], c.minor);
    EXPECT_EQ(info.hostIP[2], 3);
    EXPECT_EQ(info.hostIP[3], c.address);
    // Connecting logs both the connect and the host details at Info.
    EXPECT_TRUE(log.Contains(kVorlinkLogInfo, "[Client] Connected."));
    EXPECT_TRUE(
        log.Contains(kVorlinkLogInfo, "[Client] Host information received. (HostApp: Halcyra"));

    // At least five frames must arrive before the requests below, showing that the data path is
    // up.
    ASSERT_TRUE(sink.WaitFor(5)) << log.Dump();
    std::vector<int> ids = sink.Ids();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 3);

    void* response = nullptr;
    int length = 0;
    // Ten tries with 20 ms waits; the simulator answers FrameRate with a 4-byte float.
    ASSERT_EQ(core->SendRequest("FrameRate", 10, 20, &response, &length, false),
              VorlinkErrorCode::Ok);
    ASSERT_EQ(length, 4);
    float rate = 0.0f;
    // memcpy rather than a cast keeps the read well defined whatever the buffer's alignment.
    std::memcpy(&rate, response, 4);
    EXPECT_EQ(rate, 200.0f);

    DataDescriptions* table = nullptr;
    ASSERT_EQ(core->RequestModelDefinitions(&table), VorlinkErrorCode::Ok);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 2);
    ASSERT_NE(table->descriptions[1].rigidBody, nullptr);
    EXPECT_STREQ(table->descriptions[1].rigidBody->name, "Wand");
    EXPECT_EQ(table->descriptions[1].rigidBody->id, 3);

    // Echoes are counted from here, after connecting, so the 600 ms window measures only ongoing
    // timing traffic: protocol 3 servers must see at least two more, older ones none at all.
    uint64_t echoes = simulator->echoesReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (c.major >= 3) {
        EXPECT_GE(simulator->echoesReceived(), echoes + 2);
    } else {
        EXPECT_EQ(simulator->echoesReceived(), 0u);
    }
    // Unicast clients also send keepalives; two within the run show that they repeat.
    if (c.unicast) {
        EXPECT_GE(simulator->keepalivesReceived(), 2u);
    }

    auto started = Clock::now();
    // Teardown must end within 1.5 s. The frame count is then read twice, 50 ms apart, to show the
    // handler is no longer called.
    EXPECT_EQ(core->Uninitialize(), VorlinkErrorCode::Ok);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
    int frames = sink.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.Frames(), frames);  // nothing delivered once closed
    // A second Uninitialize finds nothing connected and reports InvalidState.
    EXPECT_EQ(core->Uninitialize(), VorlinkErrorCode::InvalidState);
}

// The name lambda gives instances such as
// Modes/StreamTest.ConnectsStreamsAndAnswers/UnicastProtocol21.
INSTANTIATE_TEST_SUITE_P(Modes, StreamTest,
                         ::testing::Values(StreamCase{"MulticastProtocol30", 10, false, 3, 0},
                                           StreamCase{"MulticastProtocol25", 11, false, 2, 5},
                                           StreamCase{"UnicastProtocol30", 12, true, 3, 0},
                                           StreamCase{"UnicastProtocol21", 13, true, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientCore, InitializeTwiceIsInvalidState) {
    LogCapture log;
    log.Expect(kNoHostName);
    auto simulator = StartSimulator(SimulatorAt(20));
    ClientCore core;
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(20).c_str(), 0, 0, ""),
              VorlinkErrorCode::Ok);
    // Repeating the same arguments is rejected with a warning, and the first connection stays
    // usable.
    EXPECT_EQ(core.Initialize("127.0.0.1", TestAddress(20).c_str(), 0, 0, ""),
              VorlinkErrorCode::InvalidState);
    EXPECT_TRUE(log.Contains(kVorlinkLogWarning, "[Client] Already initialized."));
    HostInfo info;
    EXPECT_EQ(core.GetHostInfo(&info), VorlinkErrorCode::Ok);  // still connected
    EXPECT_TRUE(info.hostPresent);
}

TEST(ClientCore, SilentServerFailsAfterThreeHellos) {
    for (bool unicast : {false, true}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        LogCapture log;
        log.Expect(kNoHostName);
        log.Expect("[Client] Timed out while connecting to server.");
        // No simulator is started at octet 21, so no hello is ever answered.
        std::unique_ptr<ClientCore> core = MakeCore(unicast);
        // The bounds imply about half a second per hello: three unanswered hellos take at least
        // 1450 ms before Network, and the upper bound leaves slack for a busy machine.
        auto started = Clock::now();
        EXPECT_EQ(core->Initialize("127.0.0.1", TestAddress(21).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Network);
        auto elapsed = Clock::now() - started;
        EXPECT_GE(elapsed, std::chrono::milliseconds(1450));
        EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
        EXPECT_TRUE(
            log.Contains(kVorlinkLogError, "[Client] Timed out while connecting to server."));
        HostInfo info;
        // GetHostInfo still succeeds after a failed connect but reports no host, and since nothing
        // came up Uninitialize gives InvalidState.
        EXPECT_EQ(core->GetHostInfo(&info), VorlinkErrorCode::Ok);
        EXPECT_FALSE(info.hostPresent);
        EXPECT_EQ(core->Uninitialize(), VorlinkErrorCode::InvalidState);
    }
}

TEST(ClientCore, ServerAnsweringTheThirdHelloConnects) {
    LogCapture log;
    log.Expect(kNoHostName);
    VorlinkSimulatorOptions options = SimulatorAt(22);
    // The simulator ignores the first two hellos. Two waits of about half a second before the
    // third give the 950 ms lower bound, and exactly three hellos are counted.
    options.answerHelloFrom = 3;
    auto simulator = StartSimulator(options);
    ClientCore core;
    auto started = Clock::now();
    EXPECT_EQ(core.Initialize("127.0.0.1", TestAddress(22).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(950));
    EXPECT_EQ(simulator->hellosReceived(), 3u);
}

TEST(ClientCore, BadAddressesFailWithNetwork) {
    struct Case {
        const char* local;
        const char* server;
        const char* error;
    };
    // One local address with an out-of-range octet (300) and one server name that is not an IP
    // address; each fails with Network and logs its own reason.
    const Case cases[] = {
        {"127.0.0.300", "127.0.0.1", "[Client] Unable to find NIC Card Address \"127.0.0.300\""},
        {"127.0.0.1", "not-an-address",
         "[Client] Unable to convert \"not-an-address\" to IP Address for Host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        LogCapture log;
        log.Expect(c.error);
        ClientCore core;
        EXPECT_EQ(core.Initialize(c.local, c.server, 0, 0, nullptr), VorlinkErrorCode::Network);
        EXPECT_TRUE(log.Contains(kVorlinkLogError, c.error)) << log.Dump();
    }
}

TEST(ClientCore, RequestTriesAndTimeouts) {
    LogCapture log;
    log.Expect(kNoHostName);
    VorlinkSimulatorOptions options = SimulatorAt(23);
    options.answerRequests = false;
    auto simulator = StartSimulator(options);
    ClientCore core;
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(23).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok);

    // Non-null sentinels show that the call overwrites both outputs even when it fails.
    void* response = reinterpret_cast<void*>(0x1);
    int length = 99;
    // Zero tries sends nothing and fails at once, clearing response to null and length to 0.
    EXPECT_EQ(core.SendRequest("FrameRate", 0, 20, &response, &length, false),
              VorlinkErrorCode::Network);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(length, 0);
    // The 50 ms pause lets any stray datagram reach the simulator before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simulator->requestsReceived(), 0u);  // nothing sent

    auto started = Clock::now();
    // Ten tries of 20 ms take at least 195 ms (5 ms under 200 for timer rounding), and the
    // simulator must see all ten requests.
    EXPECT_EQ(core.SendRequest("FrameRate", 10, 20, &response, &length, false),
              VorlinkErrorCode::Network);
    auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(195));
    // Ten waits of 20 ms, not ten of a second; the margin is for a loaded machine (a
    // ThreadSanitizer run beside other suites took 723 ms).
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simulator->requestsReceived(), 10u);
}

TEST(ClientCore, UnrecognizedRequestIsReported) {
    LogCapture log;
    log.Expect(kNoHostName);
    auto simulator = StartSimulator(SimulatorAt(24));
    // Uses the VorlinkClient facade; ConnectTo takes the same addresses as Initialize.
    VorlinkClient client(0);
    ASSERT_EQ(client.ConnectTo("127.0.0.1", TestAddress(24).c_str(), 0, 0), VorlinkErrorCode::Ok);
    void* response = reinterpret_cast<void*>(0x1);
    int length = 0;
    // A request name the simulator does not know comes back as UnrecognizedRequest, with response
    // cleared to null and the server's reply logged at Debug.
    EXPECT_EQ(client.SendRequest("ListTheMarkers", &response, &length),
              VorlinkErrorCode::UnrecognizedRequest);
    EXPECT_EQ(response, nullptr);
    EXPECT_TRUE(
        log.Contains(kVorlinkLogDebug, "[Client] Server returned VLK_UNRECOGNIZED_REQUEST."));
}

TEST(ClientCore, SilentModelDefinitionsGiveNoTable) {
    LogCapture log;
    log.Expect(kNoHostName);
    log.Expect("[Client] Request model definition received no response from server.");
    VorlinkSimulatorOptions options = SimulatorAt(25);
    options.answerModelDefinitions = false;
    auto simulator = StartSimulator(options);
    VorlinkClient client(0);
    ASSERT_EQ(client.ConnectTo("127.0.0.1", TestAddress(25).c_str(), 0, 0), VorlinkErrorCode::Ok);
    DataDescriptions* table = reinterpret_cast<DataDescriptions*>(0x1);
    auto started = Clock::now();
    // The facade returns 0 here rather than an error code, after waiting at least 290 ms for a
    // reply that never comes; the sentinel table pointer is reset to null.
    EXPECT_EQ(client.RequestDataDescriptions(&table), 0);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(290));
    EXPECT_EQ(table, nullptr);
}

// Server information from a second machine while connected is logged and ignored.
TEST(ClientCore, IgnoresServerInfoFromAnotherServer) {
    for (bool unicast : {false, true}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        LogCapture log;
        log.Expect(kNoHostName);
        auto simulator = StartSimulator(SimulatorAt(26, unicast));
        std::unique_ptr<ClientCore> core = MakeCore(unicast);
        ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(26).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        // The simulator records where the client listens, and the stranger aims its packet at that
        // address and port.
        std::vector<SimulatorClient> clients = simulator->clients();
        ASSERT_EQ(clients.size(), 1u);

        // A server-info message naming another host with protocol 1, sent from octet 27; if it
        // were accepted it would replace the host details checked below.
        SenderInfo other;
        std::strcpy(other.name, "Impostor");
        other.protocolVersion[0] = 1;
        VorlinkMessage message;
        const uint8_t address[4] = {0, 0, 0, 0};
        BuildServerInfo(message, other, false, 0, 0, 0, address);
        Stranger stranger(27);
        stranger.Send(message.data(), message.size(), clients[0].address, clients[0].port);
        // 150 ms gives the receive thread time to see the packet and log it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));

        EXPECT_TRUE(log.Contains(kVorlinkLogDebug,
                                 "[Client] Received ping from another Client.  Ignoring."));
        HostInfo info;
        // The host details are still those of the simulator at octet 26: Halcyra, protocol 3.
        ASSERT_EQ(core->GetHostInfo(&info), VorlinkErrorCode::Ok);
        EXPECT_STREQ(info.hostApp, "Halcyra");
        EXPECT_EQ(info.protocolVersion[0], 3);
        EXPECT_EQ(info.hostIP[3], 26);
        core->Uninitialize();
        simulator->stop();
    }
}

// Frames from anyone but our server never reach the handler, in either mode.
TEST(ClientCore, IgnoresFramesFromAnotherAddress) {
    {
        SCOPED_TRACE("multicast: a second server on the same group");
        LogCapture log;
        log.Expect(kNoHostName);
        // Both simulators stream to the same group, so the client's socket hears body 99 from
        // octet 29 and must drop it by source address.
        auto ours = StartSimulator(SimulatorAt(28));
        VorlinkSimulatorOptions theirs = SimulatorAt(29);
        theirs.bodies = {{"Intruder", 99}};
        auto intruder = StartSimulator(theirs);
        ClientCore core;
        FrameSink sink;
        core.SetFrameHandler(&FrameSink::Handle, &sink);
        ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(28).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        // After twenty frames every id must be 1, the only body the simulator at octet 28 sends.
        ASSERT_TRUE(sink.WaitFor(20));
        core.Uninitialize();
        // Ids are read after teardown, so no frame can arrive while the list is walked.
        for (int id : sink.Ids()) {
            ASSERT_EQ(id, 1);
        }
        EXPECT_TRUE(
            log.Contains(kVorlinkLogDebug, "[Client] Ignoring packet from " + TestAddress(29)));
    }
    {
        SCOPED_TRACE("unicast: a stranger sending to our socket");
        LogCapture log;
        log.Expect(kNoHostName);
        VorlinkSimulatorOptions options = SimulatorAt(30, true);
        // A slow 20 Hz stream from our server, while the stranger sends five body-99 frames
        // straight to the client's socket.
        options.rate = 20.0;
        auto ours = StartSimulator(options);
        UnicastClientCore core;
        FrameSink sink;
        core.SetFrameHandler(&FrameSink::Handle, &sink);
        ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(30).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        std::vector<SimulatorClient> clients = ours->clients();
        ASSERT_EQ(clients.size(), 1u);

        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = 1;
        frame->rigidBodies[0].id = 99;
        // A protocol 3.0 payload wrapped as a frame-of-data message, so it would unpack if its
        // source were not checked.
        const uint8_t version[4] = {3, 0, 0, 0};
        std::vector<uint8_t> payload;
        PackFrame(*frame, version, payload);
        VorlinkMessage message;
        BuildWithPayload(message, VLK_FRAMEOFDATA, payload);
        Stranger stranger(31);
        for (int i = 0; i < 5; ++i) {
            stranger.Send(message.data(), message.size(), clients[0].address, clients[0].port);
        }
        ASSERT_TRUE(sink.WaitFor(3));
        core.Uninitialize();
        for (int id : sink.Ids()) {
            ASSERT_EQ(id, 1);
        }
        EXPECT_TRUE(
            log.Contains(kVorlinkLogDebug, "[Client] Ignoring packet from " + TestAddress(31)));
    }
}

// Answers come from the server's address only: while a request waits on a server that stays
// silent, a stranger's answers, table and frames sent to the command socket are dropped.
TEST(ClientCore, AnswersFromAnotherAddressAreIgnored) {
    // Four messages a client could take for answers: a response, an unrecognized-request reply, a
    // model-definition table with a body named Intruder, and a frame with body 99.
    auto table = std::make_unique<DataDescriptions>();
    table->count = 1;
    table->descriptions[0].type = Descriptor_RigidBody;
    table->descriptions[0].rigidBody = new RigidBodyDescription();
    std::strcpy(table->descriptions[0].rigidBody->name, "Intruder");
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = 99;
    const uint8_t version[4] = {3, 0, 0, 0};
    std::vector<VorlinkMessage> messages(4);
    const float units = 120.0f;
    // The response payload is the raw bytes of a float.
    BuildResponse(messages[0], reinterpret_cast<const uint8_t*>(&units), sizeof units);
    BuildUnrecognizedRequest(messages[1]);
    std::vector<uint8_t> payload;
    PackModelDefinitions(*table, version, payload);
    BuildWithPayload(messages[2], VLK_MODELDEF, payload);
    PackFrame(*frame, version, payload);
    BuildWithPayload(messages[3], VLK_FRAMEOFDATA, payload);

    for (bool unicast : {false, true}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        LogCapture log;
        log.Expect(kNoHostName);
        log.Expect("[Client] Request model definition received no response from server.");
        VorlinkSimulatorOptions options = SimulatorAt(46, unicast);
        // Our simulator answers neither requests nor definitions, so any success below could only
        // come from the stranger.
        options.answerRequests = false;
        options.answerModelDefinitions = false;
        auto simulator = StartSimulator(options);
        std::unique_ptr<ClientCore> core = MakeCore(unicast);
        ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(46).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        std::vector<SimulatorClient> clients = simulator->clients();
        ASSERT_EQ(clients.size(), 1u);

        std::atomic<bool> stop{false};
        // The stranger floods the client's port with all four messages every 5 ms until stop is
        // set, covering both waits below.
        std::thread stranger([&] {
            Stranger socket(47);
            while (!stop) {
                for (const VorlinkMessage& message : messages) {
                    socket.Send(message.data(), message.size(), clients[0].address,
                                clients[0].port);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        void* response = reinterpret_cast<void*>(0x1);
        int length = 0;
        // The server leaves ten tries of 20 ms unanswered, so the call fails with Network and
        // response stays null despite the stranger's responses.
        EXPECT_EQ(core->SendRequest("UnitsToMillimeters", 10, 20, &response, &length, false),
                  VorlinkErrorCode::Network);
        EXPECT_EQ(response, nullptr);
        DataDescriptions* received = reinterpret_cast<DataDescriptions*>(0x1);
        // With no table from the server the call gives Internal and clears the output, even though
        // the stranger keeps sending one.
        EXPECT_EQ(core->RequestModelDefinitions(&received), VorlinkErrorCode::Internal);
        EXPECT_EQ(received, nullptr);
        // The thread is joined before the log is read and before clients leaves scope, since the
        // lambda holds clients by reference.
        stop = true;
        stranger.join();
        EXPECT_TRUE(
            log.Contains(kVorlinkLogDebug, "[Client] Ignoring packet from " + TestAddress(47)));
        core->Uninitialize();
        simulator->stop();
    }
}

// Half the streamed datagrams malformed (cut short, counts past capacity, random bytes, ids the
// data channel does not carry): each is dropped with its line, and only the good frames, each
// once, reach the handler.
TEST(ClientCore, MalformedDatagramsAreDroppedAndGoodFramesGoOn) {
    for (bool unicast : {false, true}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        LogCapture log;
        log.Expect(kNoHostName);
        // The unpacker's reasons for each malformed frame.
        log.Expect("[Client] Packet data bytes exceeded.");
        log.Expect("out of range error.");
        // Unicast: the one socket also takes a frame sent as model definitions.
        log.Expect("[Client] Model definition");
        VorlinkSimulatorOptions options = SimulatorAt(49, unicast);
        // 400 frames a second with about half of them garbage, so 60 good frames arrive quickly
        // among many bad ones.
        options.rate = 400.0;
        options.garbagePercent = 50.0;
        auto simulator = StartSimulator(options);
        std::unique_ptr<ClientCore> core = MakeCore(unicast);
        FrameSink sink;
        core->SetFrameHandler(&FrameSink::Handle, &sink);
        ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(49).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        ASSERT_TRUE(sink.WaitFor(60));
        simulator->stop();
        core->Uninitialize();

        // More than 20 garbage datagrams must have been sent, and the three drop reasons together
        // must appear on more than 10 lines.
        EXPECT_GT(simulator->garbageSent(), 20u);
        EXPECT_GT(log.Count("[Client] Error unpacking frame of data") +
                      log.Count("[Client] Ignoring malformed message") +
                      log.Count("[Client] Received unrecognized"),
                  10);
        // Both lists are read after both ends stopped, so they no longer change.
        std::vector<int> numbers = sink.FrameNumbers();
        std::vector<int> ids = sink.Ids();
        // Simulator frames carry one body, so the two lists have equal length; garbage taken as a
        // frame would show a foreign id or a repeated or backward number.
        EXPECT_EQ(ids.size(), numbers.size());  // one body each
        for (int id : ids) {
            ASSERT_EQ(id, 1);
        }
        // Strictly rising frame numbers show that each good frame arrived once and in order.
        for (size_t i = 1; i < numbers.size(); ++i) {
            ASSERT_GT(numbers[i], numbers[i - 1]);  // each once, in order
        }
    }
}

// Definitions arriving on their own never free the table a caller is walking.
TEST(ClientCore, HandedOutTableOutlivesNewerDefinitions) {
    LogCapture log;
    log.Expect(kNoHostName);
    VorlinkSimulatorOptions options = SimulatorAt(36);
    // One body named Kept with id 8.
    options.bodies = {{"Kept", 8}};
    auto simulator = StartSimulator(options);
    ClientCore core;
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(36).c_str(), 0, 0, nullptr),
              VorlinkErrorCode::Ok);
    DataDescriptions* table = nullptr;
    // The table handed out here must stay valid while the client keeps running and receiving.
    ASSERT_EQ(core.RequestModelDefinitions(&table), VorlinkErrorCode::Ok);
    ASSERT_NE(table, nullptr);

    auto other = std::make_unique<DataDescriptions>();
    other->count = 1;
    other->descriptions[0].type = Descriptor_RigidBody;
    other->descriptions[0].rigidBody = new RigidBodyDescription();
    std::strcpy(other->descriptions[0].rigidBody->name, "Newer");
    const uint8_t version[4] = {3, 0, 0, 0};
    std::vector<uint8_t> payload;
    PackModelDefinitions(*other, version, payload);
    VorlinkMessage message;
    BuildWithPayload(message, VLK_MODELDEF, payload);
    std::vector<SimulatorClient> clients = simulator->clients();
    ASSERT_EQ(clients.size(), 1u);
    // Only the server's address may send tables: another socket on it.
    Stranger sender(36);
    for (int i = 0; i < 3; ++i) {
        sender.Send(message.data(), message.size(), clients[0].address, clients[0].port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Three newer tables have arrived, yet the old table still reads Kept: it was neither freed
    // nor overwritten.
    EXPECT_STREQ(table->descriptions[0].rigidBody->name, "Kept");  // still ours, still alive

    // A fresh request returns the simulator's answer, which still names Kept rather than the
    // stranger's Newer.
    ASSERT_EQ(core.RequestModelDefinitions(&table), VorlinkErrorCode::Ok);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->descriptions[0].rigidBody->name, "Kept");  // the answer to this request
}

// A kernel that grants less than the receive buffer asked for (every stock Linux kernel caps
// it at net.core.rmem_max) is reported at Warning with the remedy, and the connection comes up.
TEST(ClientCore, ShortReceiveBuffersAreAWarning) {
    ClientCoreTimings timings;
    // 1 << 30 bytes is 1 GiB.
    timings.receiveBufferBytes = 1 << 30;  // more than any kernel grants
    for (bool unicast : {false, true}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        LogCapture log;
        log.Expect(kNoHostName);
        auto simulator = StartSimulator(SimulatorAt(48, unicast));
        std::unique_ptr<ClientCore> core;
        if (unicast) {
            core = std::make_unique<UnicastClientCore>(timings);
        } else {
            core = std::make_unique<ClientCore>(timings);
        }
        FrameSink sink;
        core->SetFrameHandler(&FrameSink::Handle, &sink);
        ASSERT_EQ(core->Initialize("127.0.0.1", TestAddress(48).c_str(), 0, 0, nullptr),
                  VorlinkErrorCode::Ok);
        EXPECT_TRUE(sink.WaitFor(3));
        // The connection still comes up and frames flow, while the shortfall is logged at Warning
        // with the rmem_max remedy.
        EXPECT_TRUE(log.Contains(kVorlinkLogWarning, "[Client] Receive Buffer Size: "));
        EXPECT_TRUE(log.Contains(kVorlinkLogWarning, "raise net.core.rmem_max")) << log.Dump();
        // The helper's own line is checked on the multicast path only.
        if (!unicast) {
            EXPECT_TRUE(log.Contains(kVorlinkLogWarning, "[HELPER] ReceiveBuffer size = "));
        }
        core->Uninitialize();
        simulator->stop();
    }
}

// Without a data socket the connection still comes up, and the read-data thread waits for
// its stop instead of spinning.
TEST(ClientCore, GoesOnWithoutADataSocket) {
    LogCapture log;
    log.Expect(kNoHostName);
    log.Expect("Socket error");
    log.Expect("[Client] Unable to initialize multicast socket reader.");
    auto simulator = StartSimulator(SimulatorAt(34));
    ClientCore core;
    // A group that is not a multicast address cannot be joined.
    ASSERT_EQ(core.Initialize("127.0.0.1", TestAddress(34).c_str(), 0, 0, "127.0.3.35"),
              VorlinkErrorCode::Ok);
    EXPECT_TRUE(
        log.Contains(kVorlinkLogError, "[Client] Unable to initialize multicast socket reader."));
    // std::clock counts process CPU time. A read thread spinning through the 500 ms sleep would
    // use close to 0.5 s, against the 0.1 s bound.
    std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, 0.1);
    auto started = Clock::now();
    // Uninitialize must still end that waiting thread within 1.5 s.
    EXPECT_EQ(core.Uninitialize(), VorlinkErrorCode::Ok);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
}

// The facade swaps the core for the requested kind and the handler follows it.
TEST(VorlinkClient, SwitchingKindKeepsTheHandler) {
    LogCapture log;
    log.Expect(kNoHostName);
    auto unicastServer = StartSimulator(SimulatorAt(32, true));
    VorlinkClient client(0);
    FrameSink sink;
    // The handler is set once on the facade before any connect; frames arriving through both kinds
    // of core show it carried over.
    client.SetDataHandler(&FrameSink::Handle, &sink);

    sVorlinkClientConnectParams params;
    // Unicast is requested explicitly, and the facade switches its core and logs why.
    params.connectionType = ConnectionType_Unicast;
    params.serverAddress = "127.0.3.32";
    params.localAddress = "127.0.0.1";
    // Connect with a parameter block picks the core kind from connectionType.
    ASSERT_EQ(client.Connect(params), VorlinkErrorCode::Ok);
    EXPECT_FALSE(client.IsMulticast());
    EXPECT_TRUE(log.Contains(kVorlinkLogInfo,
                             "VorlinkClient::Connect: Switching client to unicast based on "
                             "sVorlinkClientConnectParams::connectionType."));
    EXPECT_TRUE(sink.WaitFor(5));
    EXPECT_EQ(client.Disconnect(), VorlinkErrorCode::Ok);
    unicastServer->stop();

    // Any type other than 1 means multicast.
    auto multicastServer = StartSimulator(SimulatorAt(33));
    // 7 is not the unicast type, so the facade goes back to multicast.
    params.connectionType = 7;
    params.serverAddress = "127.0.3.33";
    // WaitFor takes a total count, so five more frames are awaited on top of those from the
    // unicast run.
    int before = sink.Frames();
    ASSERT_EQ(client.Connect(params), VorlinkErrorCode::Ok);
    EXPECT_TRUE(client.IsMulticast());
    EXPECT_TRUE(log.Contains(kVorlinkLogInfo, "Switching client to multicast"));
    EXPECT_TRUE(sink.WaitFor(before + 5));
}

}  // namespace
