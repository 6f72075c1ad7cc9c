#pragma once

// Peers and doubles for the capture-server tests: a scripted protocol client on a real TCP
// connection, a session double with its own frame queue, the server on its own thread with its
// own state, and a sink for the server's local report lines that fails the test on an error
// line it did not expect. Every test process gets its own shared name table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/CapEndpoint.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/CaptureSession.h"
#include "capture/MayaMocapServer.h"
#include "capture/PoseChannels.h"
#include "platform/EnvironmentOverride.h"
#include "platform/OwnNameTable.h"
#include "platform/SharedMemory.h"
#include "platform/net/TcpSocket.h"
#include "support/ReportedLines.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"
#include "vorlink/QueuedFrame.h"

namespace capture_test {

using orra::platform::SharedMemory;
using orra::platform::TcpSocket;
using orra::platform::testing::EnvironmentOverride;

// Generous: a loaded two-core machine must not fail a test by being slow.
constexpr auto kReplyTimeout = std::chrono::seconds(20);
constexpr char kTimeoutNotice[] = "[MayaMocapServer] timeout on socket.";

inline std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::size_t at = 0;
    for (int32_t v : values) {
        CapPutInt32(&bytes[at], v);
        at += 4;
    }
    return bytes;
}

// One message as a client sends it: header and payload.
inline std::vector<uint8_t> MessageBytes(int32_t code, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> bytes = Int32s({code, static_cast<int32_t>(payload.size())});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

inline int32_t Int32At(const std::vector<uint8_t>& bytes, std::size_t at) {
    return CapGetInt32(&bytes.at(at + 3) - 3);
}

inline float FloatAt(const std::vector<uint8_t>& bytes, std::size_t at) {
    const uint32_t bits = static_cast<uint32_t>(Int32At(bytes, at));
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- Local report lines -----------------------------------------------------------------------

// The server's local lines (severity, text). Lines of severity CAP_SEV_ERROR or more fail the test
// unless the test expected them.
using LocalLines = orra::test::RoutedLines<&SetCapLocalLineHandler, CAP_SEV_ERROR>;

// ---- Session double ---------------------------------------------------------------------------

// A pose pipeline stand-in that is easy to check: position = body position x 100 (cm from
// metres), rotation = the body's qx, qy, qz taken as degrees. Every field is guarded by mutex_
// (the server thread reads what the test thread sets).
class FakeSession : public CaptureSession {
  public:
    FakeSession() : queue_(100, true, &queueLock_) {}

    bool stopRequested() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }
    bool timingEnabled() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return timing_;
    }
    bool hasCamera() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return camera_;
    }
    void pollControllers() override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_ += "poll,";
    }
    void processControllerActions() override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_ += "actions,";
    }
    // The frames as a stand-in pose pipeline reads them (see above), through the sink as the
    // session's pose runner hands them on.
    orra::pose::DrainResult drainFrames(bool cameraChosen, orra::pose::PoseSink& sink) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_ += "snapshot,";
        }
        orra::pose::DrainResult result;
        if (!withQueue_) {
            return result;
        }
        FrameQueueLock held(queue_);
        if (!held.held()) {
            result.status = orra::pose::DrainStatus::QueueBusy;
            return result;
        }
        auto frame = std::make_unique<QueuedFrame>();
        while (queue_.Pop(frame.get())) {
            ++result.framesTaken;
            if (!cameraChosen) {
                continue;
            }
            orra::pose::Pose pose;
            bool translationReset = false;
            bool rotationReset = false;
            if (!PoseOf(*frame, &pose, &translationReset, &rotationReset)) {
                result.status = orra::pose::DrainStatus::BodyMissing;
                break;
            }
            if (translationReset || rotationReset) {
                sink.smoothersReset(translationReset, rotationReset);
            }
            if (sink.trackingSuspended()) {
                continue;
            }
            sink.noteFrame(*frame, orra::pose::PoseFrameNote{});
            if (sink.takePose(frame->frameNumber, pose)) {
                ++result.posesApplied;
                std::lock_guard<std::mutex> lock(mutex_);
                applied_ = orra::pose::appliedPoseOf(frame->frameNumber, pose);
            }
        }
        return result;
    }
    bool trackingSuspended() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return suspended_;
    }
    orra::pose::AppliedPose appliedPose() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return applied_;
    }
    // A stand-in prediction: the pose shown leadCm further along x.
    orra::pose::Pose shownPose(const orra::pose::PoseFrameNote& /*note*/,
                               const orra::pose::Pose& measured) override {
        std::lock_guard<std::mutex> lock(mutex_);
        orra::pose::Pose shown = measured;
        shown.position[0] += leadCm_;
        return shown;
    }
    void poseStored(const QueuedFrame& frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        framesStored_.push_back(frame.frameNumber);
    }
    void takeStarted(double rate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        takeRate_ = rate;
        takeSamples_.clear();
    }
    void takeSampled(const orra::pose::AppliedPose& sample) override {
        std::lock_guard<std::mutex> lock(mutex_);
        takeSamples_.push_back(sample);
    }

    // Test side.
    void Stop() { Set(stop_, true); }
    void SetTiming(bool on) { Set(timing_, on); }
    void SetCamera(bool on) { Set(camera_, on); }
    void SetSuspended(bool on) { Set(suspended_, on); }
    void SetResetsPending() {
        std::lock_guard<std::mutex> lock(mutex_);
        translationReset_ = rotationReset_ = true;
    }
    void RemoveQueue() { withQueue_ = false; }
    void SetLead(double cm) {
        std::lock_guard<std::mutex> lock(mutex_);
        leadCm_ = cm;
    }
    // The timecode words of the frames queued from now on.
    void SetTimecode(uint32_t timecode) {
        std::lock_guard<std::mutex> lock(mutex_);
        timecode_ = timecode;
    }
    std::vector<int32_t> FramesStored() {
        std::lock_guard<std::mutex> lock(mutex_);
        return framesStored_;
    }
    double TakeRate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeRate_;
    }
    std::vector<orra::pose::AppliedPose> TakeSamples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeSamples_;
    }
    std::string Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<int32_t> FramesPosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return framesPosed_;
    }
    // The applied pose as the channels carry it: angles in radians.
    std::array<float, 6> Applied() {
        const orra::pose::AppliedPose pose = appliedPose();
        return {pose.positionCm[0],
                pose.positionCm[1],
                pose.positionCm[2],
                CapDegreesToRadians(pose.rotationDegrees[0]),
                CapDegreesToRadians(pose.rotationDegrees[1]),
                CapDegreesToRadians(pose.rotationDegrees[2])};
    }
    void SetApplied(const orra::pose::AppliedPose& pose) {
        std::lock_guard<std::mutex> lock(mutex_);
        applied_ = pose;
    }
    // Queues a frame holding one body (id 1 unless given) at x, y, z metres with "angles".
    void Queue(int32_t frameNumber, float x, float y, float z, float rx = 0.0f, float ry = 0.0f,
               float rz = 0.0f, int32_t id = 1) {
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->frameNumber = frameNumber;
        frame->rigidBodyCount = 1;
        RigidBodyData& body = frame->rigidBodies[0];
        body.id = id;
        body.x = x;
        body.y = y;
        body.z = z;
        body.qx = rx;
        body.qy = ry;
        body.qz = rz;
        body.qw = 1.0f;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frame->timecode = timecode_;
        }
        ASSERT_TRUE(queue_.Push(*frame));
    }
    int Queued() { return queue_.Count(); }
    MutexSyncObject& QueueLock() { return queueLock_; }

  private:
    bool PoseOf(const QueuedFrame& frame, orra::pose::Pose* pose, bool* translationReset,
                bool* rotationReset) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const RigidBodyData& body : frame.rigidBodies) {
            if (body.id != rigidBodyId_) {
                continue;
            }
            pose->position[0] = body.x * 100.0f;
            pose->position[1] = body.y * 100.0f;
            pose->position[2] = body.z * 100.0f;
            pose->rotation[0] = body.qx;
            pose->rotation[1] = body.qy;
            pose->rotation[2] = body.qz;
            pose->timecode = frame.timecode;
            *translationReset = std::exchange(translationReset_, false);
            *rotationReset = std::exchange(rotationReset_, false);
            framesPosed_.push_back(frame.frameNumber);
            return true;
        }
        return false;
    }
    void Set(bool& field, bool value) {
        std::lock_guard<std::mutex> lock(mutex_);
        field = value;
    }

    mutable std::mutex mutex_;
    bool stop_ = false;
    bool timing_ = false;
    bool camera_ = true;
    bool suspended_ = false;
    bool translationReset_ = false;
    bool rotationReset_ = false;
    bool withQueue_ = true;  // set before the server starts
    int32_t rigidBodyId_ = 1;
    std::string calls_;
    std::vector<int32_t> framesPosed_;
    std::vector<int32_t> framesStored_;
    orra::pose::AppliedPose applied_;
    double leadCm_ = 0.0;
    uint32_t timecode_ = 0;
    double takeRate_ = 0.0;
    std::vector<orra::pose::AppliedPose> takeSamples_;
    MutexSyncObject queueLock_;
    FrameQueue queue_;  // its own lock
};

// ---- Shared name table --------------------------------------------------------------------------

using OwnNameTable = orra::platform::testing::OwnNameTable;

// ---- The server on its own thread ---------------------------------------------------------------

class ServerThread {
  public:
    ServerThread(FakeSession& session, CaptureServerState& state,
                 const std::string& name = "Halcyra", MayaMocapServerOptions options = {})
        : session_(session) {
        std::snprintf(names_.serverName, sizeof names_.serverName, "%s", name.c_str());
        auto listening = std::make_shared<std::promise<int>>();
        port_ = listening->get_future();
        options.onListening = [listening](int port) { listening->set_value(port); };
        server_ = std::make_unique<MayaMocapServer>(session, names_, state, options);
        thread_ = std::thread([this] { exitCode_ = server_->run(); });
    }
    // A test that failed half-way must not hang: the server is told to stop.
    ~ServerThread() {
        if (thread_.joinable()) {
            session_.Stop();
        }
        Join();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // The listening port, or -1 when the endpoint did not open in time.
    int Port() {
        if (port_.valid() && port_.wait_for(kReplyTimeout) == std::future_status::ready) {
            knownPort_ = port_.get();
        }
        return knownPort_;
    }
    int Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return exitCode_;
    }

  private:
    FakeSession& session_;
    CaptureServerNames names_;
    std::future<int> port_;
    int knownPort_ = -1;
    std::unique_ptr<MayaMocapServer> server_;
    std::thread thread_;
    int exitCode_ = -100;  // written by the thread, read after join
};

// ---- Scripted client
// ------------------------------------------------------------------------------

struct Message {
    int32_t code = -1;
    std::vector<uint8_t> payload;

    // A message packet's severity and text.
    int32_t Severity() const { return Int32At(payload, 0); }
    std::string Text() const {
        return std::string(reinterpret_cast<const char*>(payload.data() + 4),
                           strnlen(reinterpret_cast<const char*>(payload.data() + 4), 256));
    }
};

// Speaks the protocol from the client's side. Every message the server sends must be read by the
// script (timeout notices aside): Finish fails the test on anything left unread.
class ScriptedClient {
  public:
    bool Connect(int port) {
        // The endpoint listens on the loopback address of one family.
        return socket_.Connect("127.0.0.1", static_cast<uint16_t>(port)) ||
               socket_.Connect("::1", static_cast<uint16_t>(port));
    }

    void SendRaw(const std::vector<uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = socket_.Send(bytes.data() + sent, bytes.size() - sent);
            ASSERT_GT(n, 0) << "send failed";
            sent += static_cast<std::size_t>(n);
        }
    }
    void Send(int32_t code, const std::vector<uint8_t>& payload = {}) {
        std::vector<uint8_t> bytes = Int32s({code, static_cast<int32_t>(payload.size())});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        SendRaw(bytes);
    }

    // The next message other than a timeout notice. code -1 when the server closed or went
    // silent for too long.
    Message Next() {
        for (;;) {
            Message m = ReadOne();
            if (m.code == CAP_ERROR && m.payload.size() == 260 &&
                m.Text().find(kTimeoutNotice) != std::string::npos) {
                continue;
            }
            return m;
        }
    }
    Message Expect(int32_t code, std::size_t payloadBytes) {
        Message m = Next();
        EXPECT_EQ(m.code, code);
        EXPECT_EQ(m.payload.size(), payloadBytes);
        return m;
    }
    // A message packet of that severity whose text is exactly text.
    void ExpectReport(int32_t severity, const std::string& text) {
        Message m = Next();
        ASSERT_EQ(m.code, CAP_ERROR) << "wanted report: " << text;
        ASSERT_EQ(m.payload.size(), 260u);
        EXPECT_EQ(m.Severity(), severity) << m.Text();
        EXPECT_EQ(m.Text(), text);
    }

    // Sends CAP_QUIT and reads the server's last word, then the end of the stream.
    void Quit(const std::string& serverName = "Halcyra") {
        Send(CAP_QUIT);
        ExpectReport(CAP_SEV_INFO, serverName + ": [MayaMocapServer] CAP_QUIT received.");
        ExpectEnd();
    }
    // Nothing but timeout notices until the server closes.
    void ExpectEnd() {
        Message m = Next();
        EXPECT_EQ(m.code, -1) << "unread message, code " << m.code << " " << m.payload.size()
                              << " bytes";
    }
    // The next message, timeout notices included.
    Message ReadAny() { return ReadOne(); }
    void Close() { socket_.Close(); }
    TcpSocket& socket() { return socket_; }

  private:
    bool ReadExactly(uint8_t* into, std::size_t bytes) {
        std::size_t got = 0;
        while (got < bytes) {
            if (socket_.WaitReadable(kReplyTimeout) <= 0) {
                return false;
            }
            const long n = socket_.Receive(into + got, bytes - got);
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    Message ReadOne() {
        Message m;
        uint8_t header[8];
        if (!ReadExactly(header, sizeof header)) {
            return m;
        }
        const int32_t length = CapGetInt32(header + 4);
        if (length < 0 || length > (1 << 26)) {
            ADD_FAILURE() << "reply announces " << length << " bytes";
            return m;
        }
        m.payload.resize(static_cast<std::size_t>(length));
        if (length > 0 && !ReadExactly(m.payload.data(), m.payload.size())) {
            ADD_FAILURE() << "short reply payload";
            return m;
        }
        m.code = CapGetInt32(header);
        return m;
    }

    TcpSocket socket_;
};

// The messages in bytes a server sent, in order; a failure when the bytes end inside one.
inline std::vector<Message> SplitMessages(const std::vector<uint8_t>& bytes) {
    std::vector<Message> messages;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            ADD_FAILURE() << "a header cut short at byte " << at;
            break;
        }
        Message m;
        m.code = Int32At(bytes, at);
        const int32_t length = Int32At(bytes, at + 4);
        at += 8;
        if (length < 0 || static_cast<std::size_t>(length) > bytes.size() - at) {
            ADD_FAILURE() << "a payload of " << length << " bytes cut short";
            break;
        }
        m.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at) + length);
        at += static_cast<std::size_t>(length);
        messages.push_back(std::move(m));
    }
    return messages;
}

// Hello, version and channels, as the host's device client opens a session.
inline void OpenSession(ScriptedClient& client) {
    client.Send(CAP_CMD_HELLO, std::vector<uint8_t>(128, 'a'));
    Message hello = client.Expect(CAP_CMD_HELLO, 4);
    EXPECT_EQ(Int32At(hello.payload, 0), 1);
    client.Send(CAP_CMD_VERSION, Int32s({300}));
    Message version = client.Expect(CAP_CMD_VERSION, 8);
    EXPECT_EQ(Int32At(version.payload, 0), 300);
    EXPECT_EQ(Int32At(version.payload, 4), 0);
    client.Send(CAP_CMD_CHANNELS);
    client.Expect(CAP_CMD_CHANNELS, 712);
}

// A test's own name table, report sink, session and server state.
class CaptureTest : public ::testing::Test {
  protected:
    // Serves one client on a new server thread and connects the client to it.
    std::unique_ptr<ServerThread> StartAndConnect(ScriptedClient& client,
                                                  MayaMocapServerOptions options = {}) {
        auto server = std::make_unique<ServerThread>(session, *state, "Halcyra", options);
        const int port = server->Port();
        EXPECT_GT(port, 0);
        EXPECT_TRUE(client.Connect(port));
        return server;
    }

    OwnNameTable nameTable;
    LocalLines lines;
    FakeSession session;
    std::unique_ptr<CaptureServerState> state = std::make_unique<CaptureServerState>();
};

// The six values of a data reply of six one-value channels.
inline std::array<float, 6> DataValues(const Message& data) {
    std::array<float, 6> values{};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Int32At(data.payload, 12 * i), i + 1);
        EXPECT_EQ(Int32At(data.payload, 12 * i + 4), 1);
        values[i] = FloatAt(data.payload, 12 * i + 8);
    }
    return values;
}

}  // namespace capture_test
