// The host's own device client: against the real capture server (defining, live values on a
// camera, a recorded take applied as keys, "host:port" names), against a scripted data server
// (the bytes the client sends, replies that do not parse, a silent server), and its refusals.

#include <gtest/gtest.h>
#include <maya/MAnimControl.h>
#include <maya/MTime.h>
#include <standin/HostRuntime.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "DeviceConnection.h"
#include "ScriptedDataServer.h"
#include "host/HostFixture.h"

namespace device_test {
namespace {

using capture_test::FakeSession;
using capture_test::LocalLines;
using capture_test::OwnNameTable;
using capture_test::ServerThread;

constexpr const char* kPoseAttributes[] = {"translateX", "translateY", "translateZ",
                                           "rotateX",    "rotateY",    "rotateZ"};
constexpr const char* kPoseChannels[] = {"PosX", "PosY", "PosZ", "RotX", "RotY", "RotZ"};

// A fresh host with its own device client installed, this process's own shared name table, and
// a sink for the capture server's local lines. Fails a test on a warning or error line of the
// host's that it did not expect or take.
class DeviceTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        standin::setDeviceClient(&standin::hostDeviceClient());
        shot_ = standin::createCamera("shot", "shotShape", standin::createGroup("rig"));
    }
    void TearDown() override {
        HostTest::TearDown();
        standin::resetHost();
    }

    // The one problem line since the last look, which must contain fragment.
    void ExpectProblem(const std::string& fragment) {
        const std::vector<std::string> problems = takeProblems();
        std::string all;
        for (const std::string& line : problems) {
            all += "\n  " + line;
        }
        ASSERT_EQ(problems.size(), 1u) << all;
        EXPECT_NE(problems[0].find(fragment), std::string::npos) << all;
    }
    // Pumps the host until a warning or error line shows (the server's bytes take a moment).
    static void PumpUntilProblem() {
        const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            standin::advance(0.0);
            for (const standin::OutputLine& line : standin::outputLines()) {
                if (line.kind != standin::OutputKind::Info) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static bool Run(const std::string& script) {
        return static_cast<bool>(standin::runScript(script));
    }

    // The Mediator's scripts: define the device on the server, attach the six channels to the
    // camera's transform.
    static void DefineAndAttach(const std::string& server, const std::string& transform = "shot") {
        ASSERT_TRUE(Run("string $deviceName=\"Lumis\";"));
        ASSERT_TRUE(Run("string $serverName=\"" + server + "\";"));
        ASSERT_TRUE(Run("defineDataServer -s $serverName -d $deviceName;"));
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(Run(std::string("attachDeviceAttr -d \"Lumis\" -ax \"") + kPoseChannels[i] +
                            "\" \"" + transform + "." + kPoseAttributes[i] + "\";"));
        }
    }

    std::array<double, 6> Pose() const {
        std::array<double, 6> values{};
        const MObject transform = standin::findNode("shot");
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(standin::getAttribute(transform, kPoseAttributes[i], &values[i]));
        }
        return values;
    }
    static std::array<double, 6> Expected(float x, float y, float z, float rx, float ry, float rz) {
        // The session double's pose: metres x 100, the quaternion's x, y, z taken as degrees; the
        // server hands angles over in radians.
        const auto radians = [](float degrees) {
            return static_cast<double>(
                static_cast<float>(static_cast<double>(degrees) * (M_PI / 180.0)));
        };
        return {static_cast<double>(x * 100.0f),
                static_cast<double>(y * 100.0f),
                static_cast<double>(z * 100.0f),
                radians(rx),
                radians(ry),
                radians(rz)};
    }

    standin::DeviceInfo Info(const std::string& device = "Lumis") {
        standin::DeviceInfo info;
        EXPECT_TRUE(standin::deviceInfo(device, &info));
        return info;
    }

    OwnNameTable nameTable_{"device"};
    LocalLines serverLines;
    FakeSession session;
    std::unique_ptr<CaptureServerState> state = std::make_unique<CaptureServerState>();
    MObject shot_;
};

TEST_F(DeviceTest, LiveValuesReachTheCameraAndATakeBecomesOneKeyPerSceneFrame) {
    ServerThread server(session, *state);
    ASSERT_GT(server.Port(), 0);
    DefineAndAttach("Halcyra");

    const standin::DeviceInfo info = Info();
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.serverName, "Halcyra");
    EXPECT_EQ(info.serverVersion, "1.0");
    EXPECT_EQ(info.serverDescription, "Halcyra capture server - v1.0");
    ASSERT_EQ(info.channels.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(info.channels[i].name, kPoseChannels[i]);
        EXPECT_EQ(info.channels[i].type, 3 + i);
        EXPECT_EQ(info.channels[i].valueCount, 1);
    }
    EXPECT_EQ(info.attachments.size(), 6u);

    // Every pump asks for data; rotations arrive in radians and go in as they are.
    session.Queue(1, 0.5f, 1.0f, 1.5f, 90.0f, -45.0f, 180.0f);
    standin::advance(0.0);
    EXPECT_EQ(Pose(), Expected(0.5f, 1.0f, 1.5f, 90.0f, -45.0f, 180.0f));
    // So does every time change, before its callbacks.
    session.Queue(2, -0.25f, 0.0f, 2.0f, 10.0f, 20.0f, -170.0f);
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(10.0, MTime::kFilm)));
    EXPECT_EQ(Pose(), Expected(-0.25f, 0.0f, 2.0f, 10.0f, 20.0f, -170.0f));

    // The server samples the take once per 1/24 s of real time, so the frames come in real time
    // too; the host keeps asking for data all along.
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(Run("recordDevice -device Lumis;"));
    const Clock::time_point started = Clock::now();
    EXPECT_TRUE(Info().recording);
    EXPECT_EQ(Info().recordRate, 24.0);
    std::vector<std::array<double, 6>> poses = {Pose()};  // what the start found
    constexpr int kFrames = 8;
    for (int f = 0; f < kFrames; ++f) {
        session.Queue(3 + f, 0.01f * f, 0.5f, 0.0f, 5.0f * f, 0.0f, 0.0f);
        standin::advance(0.0);
        poses.push_back(Expected(0.01f * f, 0.5f, 0.0f, 5.0f * f, 0.0f, 0.0f));
        EXPECT_EQ(Pose(), poses.back());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_TRUE(Run("recordDevice -device Lumis -state false;"));
    const std::size_t samples = Info().takeSamples;
    const auto periods = static_cast<std::size_t>(elapsed * 24.0);
    EXPECT_GE(samples, periods + 1) << elapsed << " s";
    EXPECT_LE(samples, periods + 4) << elapsed << " s";
    EXPECT_FALSE(Info().recording);

    // Scene rate = record rate: one key per sample, from the frame where recording started, each
    // the pose of its moment, in order.
    ASSERT_TRUE(Run("applyTake -device Lumis;"));
    const MObject transform = standin::findNode("shot");
    std::vector<std::vector<standin::CurveKey>> curves(6);
    for (int a = 0; a < 6; ++a) {
        ASSERT_TRUE(standin::curveKeys(transform, kPoseAttributes[a], &curves[a]));
        ASSERT_EQ(curves[a].size(), samples) << kPoseAttributes[a];
    }
    std::size_t pose = 0;
    for (std::size_t k = 0; k < samples; ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        std::array<double, 6> keyed{};
        for (int a = 0; a < 6; ++a) {
            EXPECT_EQ(curves[a][k].time.unit(), MTime::kFilm);
            EXPECT_EQ(curves[a][k].time.value(), 10.0 + static_cast<double>(k));
            keyed[a] = curves[a][k].value;
        }
        while (pose < poses.size() && poses[pose] != keyed) {
            ++pose;
        }
        ASSERT_LT(pose, poses.size()) << "a key that is no pose the camera had, in order";
    }
    EXPECT_EQ(curves[0].front().value, poses.front()[0]);
    EXPECT_EQ(curves[0].back().value, poses.back()[0]);

    ASSERT_TRUE(Run("string $deviceName=\"Lumis\";"));
    ASSERT_TRUE(Run("defineDataServer -undefine -d $deviceName;"));
    ASSERT_TRUE(Run("flushUndo;"));
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    // The server saw the client quit and ended its run without an error line.
    EXPECT_EQ(server.Join(), 0);
}

TEST_F(DeviceTest, AHostPortNameConnectsStraightToThatPort) {
    ServerThread server(session, *state, "Halcyra:0");
    const int port = server.Port();
    ASSERT_GT(port, 0);
    DefineAndAttach("127.0.0.41:" + std::to_string(port), "rig|shot");
    session.Queue(1, 0.25f, 0.0f, 0.0f);
    standin::advance(0.0);
    EXPECT_EQ(Pose(), Expected(0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
    EXPECT_EQ(server.Join(), 0);
}

TEST_F(DeviceTest, SpeaksTheProtocolAsAClient) {
    std::vector<Step> steps = HandshakeSteps();
    steps.push_back({5, Message(5, DataPayload({1, 2, 3, 0.5f, 0.25f, 0.125f}))});
    // Start-record: 24 samples per second, little-endian; stop: two samples per channel.
    Bytes started = Message(6, {24, 0, 0, 0, 0, 0, 0, 0});
    steps.push_back({6, started});
    Bytes recorded;
    for (std::int32_t c = 1; c <= 6; ++c) {
        PutInt(&recorded, c);
        PutInt(&recorded, 2);
        PutFloat(&recorded, static_cast<float>(c));
        PutFloat(&recorded, static_cast<float>(10 * c));
    }
    steps.push_back({7, Message(7, recorded)});
    ScriptedDataServer peer(steps);
    ASSERT_TRUE(Run("defineDataServer -s \"" + peer.Name() + "\" -d Lumis;"));
    EXPECT_EQ(Info().serverName, "Scripted");
    EXPECT_EQ(Info().serverVersion, "2.5");

    // Without attachments the host asks for nothing, but reads the server's reports: trouble
    // becomes a warning line.
    peer.Push(Report(1, "Scripted: all is well"));
    peer.Push(Report(3, "Scripted: something broke\n"));
    PumpUntilProblem();
    ExpectProblem("Data server \"" + peer.Name() + "\" reports: Scripted: something broke");
    EXPECT_EQ(peer.Received().size(), 4u);

    ASSERT_TRUE(Run("attachDeviceAttr -d Lumis -ax RotY shot.rotateY;"));
    ASSERT_TRUE(Run("attachDeviceAttr -d Lumis -ax PosZ |rig|shot.translateY;"));
    standin::advance(0.0);
    double value = 0.0;
    ASSERT_TRUE(standin::getAttribute(standin::findNode("shot"), "rotateY", &value));
    EXPECT_EQ(value, 0.25);
    ASSERT_TRUE(standin::getAttribute(standin::findNode("shot"), "translateY", &value));
    EXPECT_EQ(value, 3.0);

    ASSERT_TRUE(Run("recordDevice -device Lumis;"));
    ASSERT_TRUE(Run("recordDevice -device Lumis -state false;"));
    ASSERT_TRUE(Run("applyTake -device Lumis;"));
    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(standin::findNode("shot"), "rotateY", &keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].time.value(), 2.0);  // from frame 1, where recording started
    EXPECT_EQ(keys[1].value, 50.0);
    // Detached, the device is asked for nothing more.
    ASSERT_TRUE(Run("detachDeviceAttr -d Lumis;"));
    standin::advance(0.5);
    EXPECT_TRUE(Info().attachments.empty());
    ASSERT_TRUE(Run("defineDataServer -undefine -d Lumis;"));

    // Every request in order, then the quit, then the end of the stream.
    EXPECT_EQ(peer.Finish(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_TRUE(peer.ClientClosed());
    const Bytes hello = peer.Payload(0);
    ASSERT_EQ(hello.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello.data())), "Lumis");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello.data() + 64)), peer.Name());
    EXPECT_EQ(peer.Payload(1), Ints({300}));
    EXPECT_TRUE(peer.Payload(4).empty());
    // The film rate of the scene at the start, and a buffer for ten minutes of six values.
    EXPECT_EQ(peer.Payload(5), Ints({24, 0, 600 * 24 * 6 * 4}));
    EXPECT_TRUE(peer.Payload(7).empty());
}

// A channel info of six one-value channels with one 32-bit field changed.
Bytes ChannelInfoWith(std::size_t offset, std::int32_t value) {
    Bytes payload = ChannelInfoPayload(PoseChannelSpecs());
    Bytes field;
    PutInt(&field, value);
    std::copy(field.begin(), field.end(), payload.begin() + static_cast<long>(offset));
    return Message(4, payload);
}

Bytes Header(std::int32_t code, std::int32_t length) {
    return Ints({code, length});
}

TEST_F(DeviceTest, ADefineWhoseHandshakeDoesNotParseLeavesNothingDefined) {
    constexpr std::size_t kRoot = 40;
    constexpr std::size_t kRecord = 96;
    const std::vector<Step> hello = {HandshakeSteps()[0]};
    const std::vector<Step> handshake = HandshakeSteps();
    const std::vector<Step> upToInfo(handshake.begin(), handshake.begin() + 3);
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* why;
    };
    const auto with = [](std::vector<Step> steps, Step last) {
        steps.push_back(std::move(last));
        return steps;
    };
    const Case cases[] = {
        {"hello answered 0", {{1, Message(1, Ints({0}))}}, "hello reply 0 instead of 1"},
        {"hello answered with the version's code",
         {{1, Message(2, Ints({1}))}},
         "reply code 2 to request 1"},
        {"version 299", with(hello, {2, Message(2, Ints({299, 0}))}),
         "it speaks protocol version 299, the host 300"},
        {"short version reply", with(hello, {2, Message(2, Ints({300}))}),
         "version reply of 4 bytes instead of 8"},
        {"information cut short",
         with(with(hello, {2, Message(2, Ints({300, 0}))}), {3, Message(3, Bytes(300, 0))}),
         "server information of 300 bytes instead of 336"},
        {"eight records announced, seven sent", with(upToInfo, {4, ChannelInfoWith(32, 8)}),
         "channel info announces 8 records in 672 bytes"},
        {"the root counts six records", with(upToInfo, {4, ChannelInfoWith(kRoot + 48, 6)}),
         "the root record counts 6 records, the header 7"},
        {"the root has room for six", with(upToInfo, {4, ChannelInfoWith(kRoot + 52, 6)}),
         "the root record has room for 6 of its 7 records"},
        {"the values are sized at 17 words", with(upToInfo, {4, ChannelInfoWith(kRoot + 56, 17)}),
         "the root record sizes the values at 17 words, the channels at 18"},
        {"channel 2 links to channel 5",
         with(upToInfo, {4, ChannelInfoWith(kRoot + 2 * kRecord + 12, 5)}),
         "channel record 2 is out of place"},
        {"channel 3 numbered 4", with(upToInfo, {4, ChannelInfoWith(kRoot + 3 * kRecord, 4)}),
         "channel record 3 is out of place"},
        {"a channel of -1 values",
         with(upToInfo, {4, ChannelInfoWith(kRoot + 4 * kRecord + 56, -1)}),
         "channel 4 has -1 values"},
        {"a lowest rate above the highest", with(upToInfo, {4, ChannelInfoWith(0, 200)}),
         "record rates 200.000000 to 100.000000 are no range"},
        {"a rate of 1000000 millionths", with(upToInfo, {4, ChannelInfoWith(12, 1000000)}),
         "highest rate 100 + 1000000/1000000 is not a rate"},
        {"2 GiB of channel info announced", with(upToInfo, {4, Header(4, 0x7fffffff)}),
         "reply to request 4 announces 2147483647 bytes, at most 1048576 fit"},
        {"the server leaves", {{1, {}, true}}, "the data server closed the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedDataServer peer(c.steps);
            EXPECT_FALSE(Run("defineDataServer -s \"" + peer.Name() + "\" -d Lumis;"));
            ExpectProblem(std::string("Cannot define device \"Lumis\" on data server \"") +
                          peer.Name() + "\": " + c.why);
            EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
        }
        // The host goes on: a later define on a sound server works.
        ScriptedDataServer sound(HandshakeSteps());
        EXPECT_TRUE(Run("defineDataServer -s \"" + sound.Name() + "\" -d Lumis;"));
        EXPECT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
        EXPECT_EQ(sound.Finish().back(), 9);
    }
}

TEST_F(DeviceTest, AReplyThatDoesNotParseEndsTheConnectionAndTheHostGoesOn) {
    const Bytes validData = Message(5, DataPayload({1, 2, 3, 4, 5, 6}));
    const Bytes started = Message(6, {24, 0, 0, 0, 0, 0, 0, 0});
    const auto data = [](const Bytes& payload) { return Message(5, payload); };
    Bytes wrongIndex = DataPayload({1, 2, 3, 4, 5, 6});
    wrongIndex[12 * 2 + 3] = 4;  // channel 3's index says 4
    Bytes wrongCount = DataPayload({1, 2, 3, 4, 5, 6});
    wrongCount[12 * 5 + 7] = 2;  // channel 6 claims two values
    // Channel 1 stores one value more than a buffer for ten minutes at 24 per second holds.
    Bytes pastShare;
    PutInt(&pastShare, 1);
    PutInt(&pastShare, 600 * 24 + 1);
    Bytes outOfOrder;
    PutInt(&outOfOrder, 2);
    PutInt(&outOfOrder, 0);
    struct Case {
        const char* name;
        std::vector<Step> steps;           // after the handshake
        std::vector<std::string> actions;  // "pump" or a script; the last one fails
        const char* why;
        double replySeconds = 5.0;
    };
    const std::vector<std::string> pump = {"pump"};
    const std::vector<std::string> record = {"pump", "recordDevice -device Lumis;"};
    const std::vector<std::string> stop = {"pump", "recordDevice -device Lumis;",
                                           "recordDevice -device Lumis -state false;"};
    const Case cases[] = {
        {"a reply with the channels' code",
         {{5, Message(4, DataPayload({1, 2, 3, 4, 5, 6}))}},
         pump,
         "reply code 4 to request 5"},
        {"71 bytes of data",
         {{5, data(Bytes(71, 0))}},
         pump,
         "data reply of 71 bytes instead of 72"},
        {"72 bytes announced, 40 sent, then silence",
         {{5, Bytes(validData.begin(), validData.begin() + 48)}},
         pump,
         "no reply within 300 ms",
         0.3},
        {"72 bytes announced, 40 sent, then the end",
         {{5, Bytes(validData.begin(), validData.begin() + 48), true}},
         pump,
         "the data server closed the connection"},
        {"a channel out of place",
         {{5, data(wrongIndex)}},
         pump,
         "data reply holds channel 4 of 1 values where channel 3 of 1 belongs"},
        {"a count past the channel info",
         {{5, data(wrongCount)}},
         pump,
         "data reply holds channel 6 of 2 values where channel 6 of 1 belongs"},
        {"not a number",
         {{5, data(DataPayload({1, 2, std::nanf(""), 4, 5, 6}))}},
         pump,
         "channel \"PosZ\" sent a value that is not finite"},
        {"infinity",
         {{5, data(DataPayload({1, 2, 3, 4, 5, HUGE_VALF}))}},
         pump,
         "channel \"RotZ\" sent a value that is not finite"},
        {"2 GiB of data announced",
         {{5, Header(5, 0x7fffffff)}},
         pump,
         "reply to request 5 announces 2147483647 bytes, at most 72 fit"},
        {"a negative length",
         {{5, Header(5, -8)}},
         pump,
         "reply to request 5 announces -8 bytes, at most 72 fit"},
        {"a message packet of 12 bytes",
         {{5, Message(0, Bytes(12, 0))}},
         pump,
         "message packet announces 12 bytes instead of 260"},
        {"a report of severity 2",
         {{5, Report(2, "odd")}},
         pump,
         "message packet of unknown severity 2"},
        {"silence", {{5, {}}}, pump, "no reply within 300 ms", 0.3},
        {"a start-record rate of 0",
         {{5, validData}, {6, Message(6, Bytes(8, 0))}},
         record,
         "records at 0.000000 samples per second, outside 1.000000 to 100.000000"},
        {"a start-record rate in network order",
         {{5, validData}, {6, Message(6, Ints({24, 0}))}},
         record,
         "records at 402653184.000000 samples per second, outside 1.000000 to 100.000000"},
        {"more recorded values than the share holds",
         {{5, validData}, {6, started}, {7, Message(7, pastShare)}},
         stop,
         "channel \"PosX\" recorded 14401 values, its share holds 14400 of 1 per sample"},
        {"recorded channels out of order",
         {{5, validData}, {6, started}, {7, Message(7, outOfOrder)}},
         stop,
         "recorded data holds channel 2 where channel 1 belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::setDeviceClientTimeouts(5.0, c.replySeconds);
        std::vector<Step> steps = HandshakeSteps();
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        ScriptedDataServer peer(steps);
        ASSERT_TRUE(Run("defineDataServer -s \"" + peer.Name() + "\" -d Lumis;"));
        ASSERT_TRUE(Run("attachDeviceAttr -d Lumis -ax PosX shot.translateX;"));
        for (std::size_t a = 0; a < c.actions.size(); ++a) {
            const bool last = a + 1 == c.actions.size();
            if (c.actions[a] == "pump") {
                standin::advance(0.0);
            } else {
                EXPECT_EQ(Run(c.actions[a]), !last) << c.actions[a];
            }
            if (!last) {
                EXPECT_TRUE(takeProblems().empty()) << c.actions[a];
            }
        }
        ExpectProblem(std::string("Data server \"") + peer.Name() +
                      "\" of device \"Lumis\": " + c.why + ". The device is disconnected.");
        const standin::DeviceInfo info = Info();
        EXPECT_FALSE(info.connected);
        EXPECT_FALSE(info.recording);
        // Disconnected, the device asks for nothing more; undefining it still works.
        standin::advance(0.5);
        EXPECT_TRUE(takeProblems().empty());
        EXPECT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
        peer.Finish();
    }
}

TEST_F(DeviceTest, CommandsThatCannotBeCarriedOutFailWithAnErrorLine) {
    ScriptedDataServer peer(HandshakeSteps());
    const std::string name = peer.Name();
    ASSERT_TRUE(Run("defineDataServer -s \"" + name + "\" -d Lumis;"));
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"defineDataServer -s Nobody -d Other;",
         "Cannot define device \"Other\" on data server \"Nobody\": no data server \"Nobody\" is "
         "running."},
        {"defineDataServer -s 127.0.0.1:0 -d Other;", "names no port"},
        {"defineDataServer -s 127.0.0.1:http -d Other;", "names no port"},
        {"defineDataServer -s \"" + name + "\" -d Lumis;", "Device \"Lumis\" is already defined."},
        {"defineDataServer -undefine -d Other;", "No device \"Other\" is defined."},
        {"attachDeviceAttr -d Other -ax PosX shot.translateX;", "No device \"Other\""},
        {"attachDeviceAttr -d Lumis -ax Focus shot.translateX;",
         "Device \"Lumis\" has no channel \"Focus\"."},
        {"detachDeviceAttr -d Other;", "No device \"Other\""},
        {"recordDevice -device Lumis -state false;", "Device \"Lumis\" is not recording."},
        {"recordDevice -device Other;", "No device \"Other\""},
        {"applyTake -device Lumis;", "Device \"Lumis\" has no take."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_FALSE(Run(c.script));
        ExpectProblem(c.error);
    }
    // The device is still there and connected.
    EXPECT_TRUE(Info().connected);
    ASSERT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
    EXPECT_EQ(peer.Finish(), (std::vector<std::int32_t>{1, 2, 3, 4, 9}));
}

TEST_F(DeviceTest, ANameInTheTableLeadsToItsPortAndAStaleOneFails) {
    // A name published with port 0, as a slot being written looks: not a server to reach.
    ScriptedDataServer peer(HandshakeSteps());
    nameTable_.Hold(3, "Half", 0);
    nameTable_.Hold(7, "Scripted", peer.Port());
    // A name left behind by a server that went: its slot's bit is clear.
    nameTable_.Hold(9, "Unlisted", peer.Port());
    nameTable_.Release(9);
    EXPECT_FALSE(Run("defineDataServer -s Half -d Lumis;"));
    ExpectProblem("data server \"Half\" published no port");
    EXPECT_FALSE(Run("defineDataServer -s Unlisted -d Lumis;"));
    ExpectProblem("no data server \"Unlisted\" is running");
    EXPECT_FALSE(Run("defineDataServer -s Scripted0 -d Lumis;"));
    ExpectProblem("no data server \"Scripted0\" is running");
    ASSERT_TRUE(Run("defineDataServer -s Scripted -d Lumis;"));
    EXPECT_EQ(Info().serverName, "Scripted");
    ASSERT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
    EXPECT_EQ(peer.Finish(), (std::vector<std::int32_t>{1, 2, 3, 4, 9}));
}

TEST_F(DeviceTest, ATakeRecordedSlowerThanTheSceneRepeatsSamplesOnTheFramesBetween) {
    // At 120 frames per second the server records at its highest rate, 100: frame i takes the
    // sample recorded at its time, i * 100 / 120.
    std::vector<Step> steps = HandshakeSteps();
    steps.push_back({5, Message(5, DataPayload({0, 0, 0, 0, 0, 0}))});
    steps.push_back({6, Message(6, {100, 0, 0, 0, 0, 0, 0, 0})});
    Bytes recorded;
    for (std::int32_t c = 1; c <= 6; ++c) {
        PutInt(&recorded, c);
        PutInt(&recorded, 5);
        for (int k = 0; k < 5; ++k) {
            PutFloat(&recorded, static_cast<float>(k));
        }
    }
    steps.push_back({7, Message(7, recorded)});
    ScriptedDataServer peer(steps);
    MTime::setUIUnit(MTime::k120FPS);
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(30.0, MTime::k120FPS)));
    ASSERT_TRUE(Run("defineDataServer -s \"" + peer.Name() + "\" -d Lumis;"));
    ASSERT_TRUE(Run("attachDeviceAttr -d Lumis -ax PosX shot.translateX;"));
    ASSERT_TRUE(Run("recordDevice -device Lumis;"));  // asks for data first
    EXPECT_EQ(Info().recordRate, 100.0);
    ASSERT_TRUE(Run("recordDevice -device Lumis -state false;"));
    ASSERT_TRUE(Run("applyTake -device Lumis;"));
    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(standin::findNode("shot"), "translateX", &keys));
    std::vector<double> frames;
    std::vector<double> values;
    for (const standin::CurveKey& key : keys) {
        frames.push_back(key.time.as(MTime::k120FPS));
        values.push_back(key.value);
    }
    EXPECT_EQ(frames, (std::vector<double>{30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(values, (std::vector<double>{0, 0, 1, 2, 3, 4}));
    ASSERT_TRUE(Run("defineDataServer -undefine -d Lumis;"));
    // The scene's rate is asked for; the buffer is sized for ten minutes at the rate the server
    // will clamp it to.
    EXPECT_EQ(peer.Finish(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(peer.Payload(5), Ints({120, 0, 600 * 100 * 6 * 4}));
}

// The connection reads as much as has arrived at once and keeps what belongs to the next
// message: reports before a reply, a reply longer than one read and a report that came in the
// same read as the reply before it are each handed on whole, in order.
TEST(DeviceConnectionTest, MessagesThatArriveTogetherAreEachReadWhole) {
    orra::platform::TcpSocket host;
    orra::platform::TcpSocket server;
    ASSERT_TRUE(orra::platform::TcpSocket::Pair(&host, &server));
    Bytes recorded(10000);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        recorded[i] = static_cast<std::uint8_t>(i * 7);
    }
    const Bytes layout = ChannelInfoPayload(PoseChannelSpecs());
    Bytes stream;
    for (const Bytes& part :
         {Report(1, "first"), Message(7, recorded), Message(4, layout), Report(3, "behind")}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    for (std::size_t sent = 0; sent < stream.size();) {
        const long n = server.Send(stream.data() + sent, stream.size() - sent);
        ASSERT_GT(n, 0);
        sent += static_cast<std::size_t>(n);
    }

    standin::device::DeviceConnection connection;
    standin::device::ConnectionTimeouts timeouts;
    timeouts.reply = std::chrono::milliseconds(2000);
    connection.adopt(std::move(host), timeouts);
    std::vector<std::string> reports;
    connection.onMessage([&reports](const standin::device::ServerMessage& message) {
        reports.push_back(message.text);
    });
    Bytes reply;
    std::string why;
    ASSERT_EQ(connection.exchange(7, {}, recorded.size(), &reply, &why), 0) << why;
    EXPECT_EQ(reply, recorded);
    EXPECT_EQ(reports, std::vector<std::string>{"first"});
    ASSERT_EQ(connection.exchange(4, {}, layout.size(), &reply, &why), 0) << why;
    EXPECT_EQ(reply, layout);
    EXPECT_EQ(reports, std::vector<std::string>{"first"});
    ASSERT_EQ(connection.drain(&why), 0) << why;
    EXPECT_EQ(reports, (std::vector<std::string>{"first", "behind"}));
    ASSERT_EQ(connection.drain(&why), 0) << why;
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(connection.isOpen());
}

// A message handler that closes the connection ends the exchange under way; nothing reads on.
TEST(DeviceConnectionTest, AHandlerThatClosesTheConnectionEndsTheExchange) {
    orra::platform::TcpSocket host;
    orra::platform::TcpSocket server;
    ASSERT_TRUE(orra::platform::TcpSocket::Pair(&host, &server));
    Bytes stream = Report(1, "closing");
    const Bytes reply = Message(5, Bytes(24, 0));
    stream.insert(stream.end(), reply.begin(), reply.end());
    ASSERT_EQ(server.Send(stream.data(), stream.size()), static_cast<long>(stream.size()));

    standin::device::DeviceConnection connection;
    standin::device::ConnectionTimeouts timeouts;
    timeouts.reply = std::chrono::milliseconds(2000);
    connection.adopt(std::move(host), timeouts);
    connection.onMessage(
        [&connection](const standin::device::ServerMessage&) { connection.close(); });
    Bytes got;
    std::string why;
    EXPECT_EQ(connection.exchange(5, {}, 24, &got, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(connection.isOpen());
}

}  // namespace
}  // namespace device_test
