/*
 * Tests VorlinkInterface, the client that connects to a server, asks it for the frame rate and
 * units, queues incoming frames and writes a timestamped log. Most tests start a simulator in this
 * process at a test address and point Init at it; frames reach the queue through the static
 * DataHandler, which some tests also call directly with a hand-built frame. The queue is read
 * under GetQueueLock and drained with Pop, and the log file is read back whole to look for
 * individual lines. Requests made before Init, short or late answers, failed connections, a paused
 * queue and handling without a log file are each checked for their fallback behaviour.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "LoopbackPeers.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using Clock = std::chrono::steady_clock;

// A temporary folder removed with the test.
class TempDir {
  public:
    // The folder name combines the process id and the current test's name, so different tests and
    // runs use different folders; it must be built while a test is running.
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("orra-vorlink-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    // Removal errors are ignored, so cleanup never throws from the destructor.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path File(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VorlinkInterface, RequestsBeforeInitSendNothingAndGiveDefaults) {
    VorlinkInterface tracking(0);
    bool answered = true;
    // With no connection, the requests fall back to 100 frames per second and 1 unit per
    // millimetre and clear answered.
    EXPECT_EQ(tracking.RequestFrameRate(&answered), 100.0);
    EXPECT_FALSE(answered);
    answered = true;
    EXPECT_EQ(tracking.RequestUnitsToMillimeters(&answered), 1.0);
    EXPECT_FALSE(answered);
    // A non-null junk pointer shows that GetDataDescriptions writes null when it has no table.
    DataDescriptions* table = reinterpret_cast<DataDescriptions*>(0x1);
    EXPECT_EQ(tracking.GetDataDescriptions(&table), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_FALSE(tracking.IsConnected());
}

// Connects twice with the same addresses, lists the bodies, asks for rate and units and sees
// frames arrive in the queue.
TEST(VorlinkInterface, ConnectsQueuesFramesAndAnswers) {
    // Runs once in multicast mode and once in unicast mode, each against its own simulator
    // address.
    for (int unicast : {0, 1}) {
        SCOPED_TRACE(unicast ? "unicast" : "multicast");
        const int n = 40 + unicast;
        VorlinkSimulatorOptions options = SimulatorAt(n, unicast != 0);
        options.rate = 250.0;
        options.unitsToMillimeters = 10.0f;
        options.bodies = {{"A", 4}, {"B", 5}, {"C", 6}};
        auto simulator = StartSimulator(options);
        TempDir dir;
        VorlinkInterface tracking(unicast);
        ASSERT_TRUE(tracking.OpenLogFile(dir.File("interface.log").c_str()));

        HostInfo info;
        ASSERT_TRUE(tracking.Init("127.0.0.1", TestAddress(n).c_str(), &info));
        EXPECT_TRUE(info.hostPresent);
        EXPECT_TRUE(tracking.IsConnected());
        // A second Init with the same addresses must succeed and leave the interface connected.
        ASSERT_TRUE(tracking.Init("127.0.0.1", TestAddress(n).c_str(), &info));  // reconnects
        EXPECT_TRUE(tracking.IsConnected());

        DataDescriptions* table = nullptr;
        // Returns the number of descriptions, one per simulator body and in the simulator's order.
        ASSERT_EQ(tracking.GetDataDescriptions(&table), 3);
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table->descriptions[2].rigidBody->name, "C");
        EXPECT_EQ(table->descriptions[2].rigidBody->id, 6);

        bool answered = false;
        EXPECT_EQ(tracking.RequestFrameRate(&answered), 250.0);
        EXPECT_TRUE(answered);
        EXPECT_EQ(tracking.RequestUnitsToMillimeters(&answered), 10.0);
        EXPECT_TRUE(answered);

        // At 250 frames per second, 100 ms brings about 25 frames; the check below asks for only
        // 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto frame = std::make_unique<QueuedFrame>();
        // The queue is drained under its lock, and each Pop overwrites frame, so afterwards it
        // holds the last frame popped.
        ASSERT_TRUE(tracking.GetQueueLock().TryLock(500));
        int popped = 0;
        while (tracking.GetFrameQueue().Pop(frame.get())) {
            ++popped;
        }
        tracking.GetQueueLock().Unlock();
        EXPECT_GE(popped, 5);
        ASSERT_EQ(frame->rigidBodies.size(), 3u);
        EXPECT_EQ(frame->rigidBodies[0].id, 4);
        EXPECT_EQ(frame->rigidBodies[2].id, 6);

        tracking.Uninit();
        EXPECT_FALSE(tracking.IsConnected());
        // The log is read after Uninit so that the closing line is present.
        std::string written = ReadAll(dir.File("interface.log"));
        EXPECT_NE(written.find("<Info> Vorlink Initialized."), std::string::npos);
        EXPECT_NE(written.find("<Info> Host Application : Halcyra"), std::string::npos);
        EXPECT_NE(written.find("<Info> Host Application IP Address : " + TestAddress(n)),
                  std::string::npos);
        EXPECT_NE(written.find("<Info> Vorlink Uninitialized"), std::string::npos);
        EXPECT_NE(written.find("[Vorlink Data Handler] Frame Added to Queue"), std::string::npos);
    }
}

TEST(VorlinkInterface, ShortFloatAnswersCountAsUnanswered) {
    VorlinkSimulatorOptions options = SimulatorAt(42);
    // The simulator answers float requests with only 2 bytes, which the client must treat as no
    // answer, falling back to its defaults.
    options.floatAnswerBytes = 2;
    auto simulator = StartSimulator(options);
    VorlinkInterface tracking(0);
    ASSERT_TRUE(tracking.Init("127.0.0.1", TestAddress(42).c_str(), nullptr));
    bool answered = true;
    EXPECT_EQ(tracking.RequestFrameRate(&answered), 100.0);
    EXPECT_FALSE(answered);
    EXPECT_EQ(tracking.RequestUnitsToMillimeters(&answered), 1.0);
    EXPECT_FALSE(answered);
}

// Each try waits 20 ms and this server answers 30 to 45 ms late, so every request is sent more
// than once: the answers still on their way must not be taken for the next request's.
TEST(VorlinkInterface, LateAnswersAreTakenOnlyByTheirOwnRequest) {
    VorlinkSimulatorOptions options = SimulatorAt(44);
    options.rate = 250.0;
    options.unitsToMillimeters = 10.0f;
    options.answerDelayMin = std::chrono::milliseconds(30);
    options.answerDelayMax = std::chrono::milliseconds(45);
    auto simulator = StartSimulator(options);
    VorlinkInterface tracking(0);
    ASSERT_TRUE(tracking.Init("127.0.0.1", TestAddress(44).c_str(), nullptr));
    // Repeated rounds check that a late answer from an earlier round is not taken for the current
    // request.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bool answered = false;
        EXPECT_EQ(tracking.RequestFrameRate(&answered), 250.0);
        EXPECT_TRUE(answered);
        answered = false;
        EXPECT_EQ(tracking.RequestUnitsToMillimeters(&answered), 10.0);
        EXPECT_TRUE(answered);
    }
    // More than the six requests made means at least one was sent again after a try timed out.
    EXPECT_GT(simulator->requestsReceived(), 6u);  // the late server really was asked again
}

TEST(VorlinkInterface, FailedInitReportsNetworkErrorAndStaysDown) {
    TempDir dir;
    VorlinkInterface tracking(0);
    ASSERT_TRUE(tracking.OpenLogFile(dir.File("interface.log").c_str()));
    HostInfo info;
    // No simulator runs at this address, so Init fails and logs a network error.
    EXPECT_FALSE(tracking.Init("127.0.0.1", TestAddress(43).c_str(), &info));
    EXPECT_FALSE(tracking.IsConnected());
    EXPECT_NE(ReadAll(dir.File("interface.log")).find("<Error> VorlinkInterface: network error."),
              std::string::npos);
}

TEST(VorlinkInterface, LogLinesCarryTimeAndLevelWord) {
    TempDir dir;
    VorlinkInterface tracking(0);
    // Logged before any file is open, so the line is dropped rather than kept for later.
    tracking.Log(2, "before the file: dropped");
    ASSERT_TRUE(tracking.OpenLogFile(dir.File("interface.log").c_str()));
    // Level 7 has no word of its own and is written as Unknown; level 3 is written as Warning.
    tracking.Log(7, "x");
    tracking.Log(3, "careful");
    std::string written = ReadAll(dir.File("interface.log"));
    // "[hh:mm:ss] <Level> text", a whole line each.
    auto stamped = [](const std::string& line, const std::string& rest) {
        // A stamp takes 11 characters: bracket, hh, colon, mm, colon, ss, bracket, space; only two
        // of the digits are checked.
        return line.size() == 11 + rest.size() && line[0] == '[' && line[3] == ':' &&
               line[6] == ':' && line[9] == ']' && line[10] == ' ' && line.substr(11) == rest &&
               std::isdigit(static_cast<unsigned char>(line[1])) &&
               std::isdigit(static_cast<unsigned char>(line[8]));
    };
    size_t first = written.find('\n');
    ASSERT_NE(first, std::string::npos) << written;
    size_t second = written.find('\n', first + 1);
    // Exactly two lines must be written, the second one ending the file, which shows that the
    // early message was not kept.
    ASSERT_EQ(second, written.size() - 1) << written;
    EXPECT_TRUE(stamped(written.substr(0, first), "<Unknown> x")) << written;
    EXPECT_TRUE(stamped(written.substr(first + 1, second - first - 1), "<Warning> careful"))
        << written;
}

// Pause refuses frames (and says so); unpausing lets them in again.
TEST(VorlinkInterface, PausedQueueRefusesHandlerFrames) {
    TempDir dir;
    VorlinkInterface tracking(0);
    ASSERT_TRUE(tracking.OpenLogFile(dir.File("interface.log").c_str()));
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 12;
    FrameQueue& queue = tracking.GetFrameQueue();
    queue.SetPaused(true);
    VorlinkInterface::DataHandler(frame.get(), &tracking);
    EXPECT_EQ(queue.Count(), 0);
    // The refused frame is logged at Info level as an error adding it.
    EXPECT_NE(ReadAll(dir.File("interface.log")).find("<Info> Error Adding Frame"),
              std::string::npos);
    queue.SetPaused(false);
    VorlinkInterface::DataHandler(frame.get(), &tracking);
    EXPECT_EQ(queue.Count(), 1);
    std::string written = ReadAll(dir.File("interface.log"));
    // Once the frame is accepted, both its receipt line and the peek line are logged.
    EXPECT_NE(written.find("Received Frame:12\tRigid Bodies:0"), std::string::npos);
    EXPECT_NE(written.find("[Vorlink Data Handler] Peek Next"), std::string::npos);
}

// Without a log file the handler only queues the frame; with one, each frame's lines are written
// as before.
TEST(VorlinkInterface, HandlerQueuesFramesAndLogsOnlyWithALogFile) {
    TempDir dir;
    VorlinkInterface tracking(0);
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 7;
    // Only the first two bodies are filled, matching the count, and each starts from a
    // value-initialised RigidBodyData.
    frame->rigidBodyCount = 2;
    frame->rigidBodies[0] = RigidBodyData{};
    frame->rigidBodies[0].id = 3;
    frame->rigidBodies[0].x = 1.5f;
    frame->rigidBodies[0].qz = -0.25f;
    frame->rigidBodies[1] = RigidBodyData{};
    frame->rigidBodies[1].id = 8;
    // No log file is open, yet the frame must still be queued with its bodies copied.
    VorlinkInterface::DataHandler(frame.get(), &tracking);
    FrameQueue& queue = tracking.GetFrameQueue();
    QueuedFrame out;
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.frameNumber, 7);
    ASSERT_EQ(out.rigidBodies.size(), 2u);
    EXPECT_EQ(out.rigidBodies[0].x, 1.5f);
    EXPECT_EQ(out.rigidBodies[1].id, 8);

    const auto log = dir.File("interface.log");
    ASSERT_TRUE(tracking.OpenLogFile(log.c_str()));
    VorlinkInterface::DataHandler(frame.get(), &tracking);
    // The first frame was popped, so a count of 1 means only this second frame is queued.
    EXPECT_EQ(queue.Count(), 1);
    const std::string written = ReadAll(log);
    // The expected lines use four decimal places, so 1.5 prints as 1.5000 and -0.25 prints as
    // -0.2500.
    for (const char* line : {"<Info> [Vorlink Data Handler] Received Frame:7\tRigid Bodies:2\n",
                             "<Info> [Vorlink Data Handler] Frame Added to Queue "
                             "[X:1.5000,Y:0.0000,Z:0.0000,XROT:0.0000,YROT0.0000,ZROT:-0.2500\n",
                             "<Info> [Vorlink Data Handler] Peek Next\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    }
}

}  // namespace
