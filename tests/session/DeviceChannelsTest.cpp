// Live through the host's device channels: the capture server started and stopped by the
// Mediator, the channels attached to the camera by script, live values and takes through the
// stand-in host's own device client, and the controllers served by the capture-server thread
// while the main thread reloads profiles.

#include <arpa/inet.h>
#include <maya/MAnimControl.h>
#include <maya/MTime.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <standin/HostRuntime.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "VirtualControllers.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "mediator/ControllerActionIds.h"
#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"
#include "platform/EnvironmentOverride.h"
#include "platform/OwnNameTable.h"

namespace {

using orra::platform::testing::EnvironmentOverride;
using orra::platform::testing::OwnNameTable;
using orra::session_test::at;
using orra::session_test::BodyPose;
using orra::session_test::ConnectedCameraTest;
using orra::session_test::makeFrame;
using orra::session_test::rotatedAbout;
using Scripts = std::vector<std::string>;

const Scripts kDefine = {"string $deviceName=\"Lumis\";", "string $serverName=\"Halcyra\";",
                         "defineDataServer -s $serverName -d $deviceName;"};
const Scripts kUndefine = {"string $deviceName=\"Lumis\";",
                           "defineDataServer -undefine -d $deviceName;", "flushUndo;"};

Scripts attachScripts(const std::string& transform) {
    const char* pairs[6][2] = {{"PosX", "translateX"}, {"PosY", "translateY"},
                               {"PosZ", "translateZ"}, {"RotX", "rotateX"},
                               {"RotY", "rotateY"},    {"RotZ", "rotateZ"}};
    Scripts scripts;
    for (const auto& pair : pairs) {
        scripts.push_back(std::string("attachDeviceAttr -d \"Lumis\" -ax \"") + pair[0] + "\" \"" +
                          transform + "." + pair[1] + "\";");
    }
    return scripts;
}

Scripts scriptTexts() {
    Scripts texts;
    for (const standin::ScriptRecord& record : standin::scripts()) {
        EXPECT_TRUE(record.displayEnabled) << record.text;
        EXPECT_FALSE(record.undoEnabled) << record.text;
        texts.push_back(record.text);
    }
    return texts;
}

// A Mediator connected to the simulator with camera "vcamShape", its capture server publishing
// in a name table of this process's own. The host records device scripts unless a test installs
// its own device client.
class DeviceChannelsTest : public ConnectedCameraTest {
  protected:
    void SetUp() override {
        ConnectedCameraTest::SetUp();
        ASSERT_TRUE(mediator().liveMode().setUseMocapChannels(true));
        standin::clearScripts();
    }
    void TearDown() override {
        Mediator& m = mediator();
        if (m.captureServerRunning()) {
            (void)m.stopCaptureServer();
        }
        standin::setDeviceClient(nullptr);
        ConnectedCameraTest::TearDown();
    }

    // A pad whose X stick is held right and pans the offset, its profile saved at profilePath_
    // and loaded; in global mode.
    void loadHeldStickProfile() {
        Mediator& m = mediator();
        orra::session_test::useVirtualDevices(*m.controllers().controllerSet(), kPad,
                                              pad_.reports());
        ASSERT_EQ(m.enumerateControllers(), 0);
        ASSERT_TRUE(profileDir_.isValid());
        profilePath_ = profileDir_.filePath("pad.xml").toStdString();
        std::ofstream(profilePath_) << "<?xml version=\"1.0\" ?>\n<Profile />\n";
        ASSERT_EQ(m.loadProfile(profilePath_, true), 0);
        ASSERT_EQ(m.controllers().deviceMaps().size(), 1u);
        for (OrraInputMap& input : m.controllers().deviceMaps()[0].map.get()->InputMaps) {
            if (input.Name == "X Axis") {
                input.ActionID = orra::actions::kPanRightLeft;
                input.Param = "1.0 0";
            }
        }
        ASSERT_EQ(m.saveProfile(profilePath_), 0);
        m.settings().setOffsetTranslationMode(kOffsetGlobal);
    }

    OwnNameTable nameTable_{"session_device"};
    static constexpr const char* kPad = R"(
device Pad
axes X Y
state X=65535 Y=32767
)";
    orra::controllers::testing::VirtualControllers pad_{kPad};  // its report log
    QTemporaryDir profileDir_;
    std::string profilePath_;
};

TEST_F(DeviceChannelsTest, StartingTwiceRunsOneServerAndStoppingUndefinesAndJoins) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startCaptureServer(), 0);
    ASSERT_EQ(m.startCaptureServer(), 0);
    EXPECT_TRUE(m.captureServerRunning());
    EXPECT_EQ(scriptTexts(), kDefine);
    // The server listened before the host was told to connect.
    EXPECT_GT(nameTable_.PortOf("Halcyra"), 0);
    EXPECT_EQ(orra::session_test::countOutput("[Mediator] Connection to MST socket succeeded."), 1);

    standin::clearScripts();
    ASSERT_EQ(m.stopCaptureServer(), 0);
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_EQ(scriptTexts(), kUndefine);
    EXPECT_EQ(orra::session_test::countOutput("[Mediator] Mocap server thread stopped."), 1);
    // The stop came before any client: the name left the table all the same.
    EXPECT_EQ(nameTable_.PortOf("Halcyra"), -1);

    // And it starts again.
    standin::clearScripts();
    ASSERT_EQ(m.startCaptureServer(), 0);
    EXPECT_EQ(scriptTexts(), kDefine);
}

// The mocap-channel box cannot be cleared while the capture server runs (leaving live would not
// stop it); connecting anew or disconnecting stops a running server before the connection it
// reads goes away.
TEST_F(DeviceChannelsTest, ReconnectingOrDisconnectingStopsARunningCaptureServer) {
    Mediator& m = mediator();
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "connect" : "disconnect");
        standin::clearScripts();
        ASSERT_EQ(m.startCaptureServer(), 0);
        EXPECT_FALSE(m.liveMode().setUseMocapChannels(false));
        EXPECT_TRUE(m.liveMode().usesMocapChannels());
        if (reconnect) {
            ASSERT_EQ(connect(), 0);
        } else {
            EXPECT_EQ(m.disconnect(), 0);
        }
        EXPECT_FALSE(m.captureServerRunning());
        Scripts expected = kDefine;
        expected.insert(expected.end(), kUndefine.begin(), kUndefine.end());
        EXPECT_EQ(scriptTexts(), expected);
    }
}

TEST_F(DeviceChannelsTest, AttachingNamesTheFirstCameraBreadthFirstByItsFullPath) {
    Mediator& m = mediator();
    // The deeper camera is made first, so that the order of creation would pick it.
    const MObject deep = standin::createGroup("mid", standin::createGroup("far"));
    standin::createCamera("dup", "dupShape", deep);
    standin::createCamera("dup", "dupShape", standin::createGroup("near"));

    struct Case {
        const char* title;
        std::string selected;  // the Mediator's camera
        std::string given;
        Scripts attach;
        Scripts detach;
    };
    const Case cases[] = {
        {"no name and no camera", "", "", {}, {}},
        {"a name no camera has", "vcamShape", "nobodyShape", {}, {}},
        {"the selected camera",
         "vcamShape",
         "",
         attachScripts("|vcam"),
         {"detachDeviceAttr -d \"Lumis\";"}},
        {"a shared name",
         "vcamShape",
         "dupShape",
         attachScripts("|near|dup"),
         {"detachDeviceAttr -d \"Lumis\";"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(m.selectCamera(c.selected), 0);
        standin::clearScripts();
        EXPECT_EQ(m.attachCameraChannels(c.given), 0);
        EXPECT_EQ(scriptTexts(), c.attach);
        standin::clearScripts();
        EXPECT_EQ(m.detachCameraChannels(c.given), 0);
        EXPECT_EQ(scriptTexts(), c.detach);
    }
    // The recording stand-in resolves each attribute as the host does: every script succeeded.
    for (const standin::ScriptRecord& record : standin::scripts()) {
        EXPECT_TRUE(record.succeeded) << record.text;
    }
}

TEST_F(DeviceChannelsTest, RecordingIsTheHostsDeviceRecording) {
    Mediator& m = mediator();
    ASSERT_EQ(m.startRecording(), 0);
    EXPECT_TRUE(m.recordingDevice());
    ASSERT_EQ(m.stopRecording(), 0);
    EXPECT_FALSE(m.recordingDevice());
    EXPECT_EQ(scriptTexts(),
              (Scripts{"recordDevice -device Lumis;", "recordDevice -device Lumis -state false;",
                       "applyTake -device Lumis;"}));
    EXPECT_FALSE(m.recordingKeys());
    EXPECT_FALSE(MAnimControl::isPlaying());
}

// With the host's own device client and no capture server there is no device: the host refuses
// to record it, and neither start nor stop may report success or leave a recording shown.
TEST_F(DeviceChannelsTest, RecordingWithoutACaptureServerFails) {
    expectErrorOutput();
    standin::setDeviceClient(&standin::hostDeviceClient());
    Mediator& m = mediator();
    EXPECT_EQ(m.startRecording(), -1);
    EXPECT_FALSE(m.recordingDevice());
    EXPECT_EQ(m.stopRecording(), -1);
    EXPECT_FALSE(m.recordingDevice());
    EXPECT_EQ(scriptTexts(),
              (Scripts{"recordDevice -device Lumis;", "recordDevice -device Lumis -state false;"}));
    EXPECT_EQ(orra::session_test::countOutput(
                  "[Mediator] Record start error: the host did not start recording the device."),
              1);
    EXPECT_EQ(orra::session_test::countOutput(
                  "[Mediator] Record stop error: the host had no device recording to stop."),
              1);
}

// A capture server whose endpoint cannot open (here: no name table to publish in) ends at once;
// the host is not told to connect to it, and the start says it failed.
TEST_F(DeviceChannelsTest, AServerThatCannotOpenItsEndpointIsNotReportedStarted) {
    expectErrorOutput();
    EnvironmentOverride noTable("LUMIS_ORRA_SHM_NAME", "/no/such/table");
    Mediator& m = mediator();
    EXPECT_EQ(m.startCaptureServer(), 1);
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_TRUE(standin::scripts().empty());
    EXPECT_EQ(orra::session_test::countOutput("[Mediator] Connection to MST socket succeeded."), 0);
    EXPECT_EQ(
        orra::session_test::countOutput("[Mediator] Mocap server could not open its endpoint."), 1);
}

// Through the host's own device client: going live as the connection panel does, live values on
// the camera at every pump, a device take applied as keys, and leaving live.
TEST_F(DeviceChannelsTest, LiveValuesReachTheCameraAndADeviceTakeBecomesKeys) {
    standin::setDeviceClient(&standin::hostDeviceClient());
    Mediator& m = mediator();
    // As the panel goes live: the start does not wait, its timer finishes it once the capture
    // server listens, attaching the camera's channels.
    ASSERT_EQ(m.liveMode().goLive(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.liveMode().advance() == LiveMode::State::Starting &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(m.liveMode().state(), LiveMode::State::Live);
    ASSERT_TRUE(m.captureServerRunning());
    standin::DeviceInfo info;
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.serverName, "Halcyra");
    EXPECT_EQ(info.attachments.size(), 6u);

    // One server unit is one cm here; the camera's rotate attributes hold radians.
    queue(makeFrame(1, {at(rotatedAbout(1, 30.0), 12.0f, -3.0f, 40.0f)}));
    standin::advance(0.0);
    orra::session_test::CameraPose pose = camera();
    EXPECT_NEAR(pose.t[0], 12.0, 1e-4);
    EXPECT_NEAR(pose.t[1], -3.0, 1e-4);
    EXPECT_NEAR(pose.t[2], 40.0, 1e-4);
    EXPECT_NEAR(pose.r[1], 30.0, 1e-3);

    const std::string takes = tempPath("takes");
    m.setTakesFolder(takes);
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(5.0, MTime::uiUnit())));
    ASSERT_EQ(m.startRecording(), 0);
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_TRUE(info.recording);
    // The take is sampled once per scene frame of real time; the pose at the start comes first.
    // Frame 2 + f carries the timecode 10:00:00:f.
    std::vector<double> queuedX = {12.0};
    const double framePeriod = 1.0 / info.recordRate;
    for (int f = 0; f < 6; ++f) {
        queuedX.push_back(20.0 + f);
        MocapFrameOfData frame = makeFrame(2 + f, {at(BodyPose(), 20.0f + f, 0.0f, 0.0f)});
        frame.timecode = (10u << 24) | static_cast<uint32_t>(f);
        queue(frame);
        standin::advance(0.0);
        EXPECT_NEAR(camera().t[0], 20.0 + f, 1e-4);
        std::this_thread::sleep_for(std::chrono::duration<double>(framePeriod * 1.2));
    }
    ASSERT_EQ(m.stopRecording(), 0);
    ASSERT_TRUE(standin::deviceInfo("Lumis", &info));
    EXPECT_FALSE(info.recording);
    ASSERT_GE(info.takeSamples, 7u);

    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(transform_, "translateX", &keys));
    ASSERT_EQ(keys.size(), info.takeSamples);
    EXPECT_EQ(keys.front().time.value(), 5.0);
    for (const standin::CurveKey& key : keys) {
        bool queuedValue = false;
        for (double x : queuedX) {
            queuedValue = queuedValue || std::fabs(key.value - x) < 1e-4;
        }
        EXPECT_TRUE(queuedValue) << key.value;
    }
    EXPECT_NEAR(keys.back().value, queuedX.back(), 1e-4);
    for (const char* attribute : {"translateY", "translateZ", "rotateX", "rotateY", "rotateZ"}) {
        EXPECT_TRUE(standin::curveKeys(transform_, attribute, &keys)) << attribute;
    }

    // The take is kept with the samples the host keyed (scene rate = record rate: key k is
    // sample k), each with its frame's timecode; the start's pose carried none.
    ASSERT_TRUE(standin::curveKeys(transform_, "translateX", &keys));
    const TakeEntry& entry = m.lastTake();
    ASSERT_GT(entry.number, 0);
    EXPECT_EQ(entry.samples, info.takeSamples);
    EXPECT_EQ(entry.sampleRate, info.recordRate);
    EXPECT_EQ(entry.firstTimecode, "");
    EXPECT_EQ(entry.lastTimecode, "10:00:00:05");
    std::vector<RecordedSample> samples;
    std::string error;
    ASSERT_EQ(TakeArchive(takes).readSamples(entry, &samples, &error), 0) << error;
    ASSERT_EQ(samples.size(), keys.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_NEAR(samples[k].x, keys[k].value, 1e-4) << k;
        const uint32_t tc = samples[k].timecode;
        if (samples[k].mocapFrame >= 2) {
            EXPECT_EQ(tc, (10u << 24) | static_cast<uint32_t>(samples[k].x - 20.0 + 0.5)) << k;
        } else {
            EXPECT_EQ(tc, 0u) << k;
        }
    }

    ASSERT_EQ(m.liveMode().leaveLive(), 0);  // detaches the channels and stops the server
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_FALSE(standin::deviceInfo("Lumis", nullptr));
    EXPECT_EQ(nameTable_.PortOf("Halcyra"), -1);
}

// ---- The controllers on the capture-server thread ---------------------------------------------

void putInt32(std::vector<uint8_t>& bytes, int32_t value) {
    uint8_t at[4];
    CapPutInt32(at, value);
    bytes.insert(bytes.end(), at, at + 4);
}

// A bare protocol client on its own thread: the session handshake, then data requests as fast
// as the server answers, until told to stop.
class DataRequester {
  public:
    explicit DataRequester(int port) : port_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~DataRequester() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int replies() const { return replies_; }
    bool failed() const { return failed_; }

  private:
    bool send(int32_t code, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> bytes;
        putInt32(bytes, code);
        putInt32(bytes, static_cast<int32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool readExactly(uint8_t* into, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(fd_, into + got, count - got, 0);
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next reply to a command (message packets skipped).
    bool reply(int32_t code) {
        for (;;) {
            uint8_t header[8];
            if (!readExactly(header, 8)) {
                return false;
            }
            const int32_t length = CapGetInt32(header + 4);
            if (length < 0 || length > (1 << 20)) {
                return false;
            }
            std::vector<uint8_t> payload(static_cast<std::size_t>(length));
            if (length > 0 && !readExactly(payload.data(), payload.size())) {
                return false;
            }
            const int32_t got = CapGetInt32(header);
            if (got == code) {
                return true;
            }
            if (got != CAP_ERROR) {
                return false;
            }
        }
    }
    void run() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{20, 0};
        (void)setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<uint8_t> version;
        putInt32(version, 300);
        failed_ = fd_ < 0 ||
                  ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                  !send(CAP_CMD_HELLO, std::vector<uint8_t>(128, 'a')) || !reply(CAP_CMD_HELLO) ||
                  !send(CAP_CMD_VERSION, version) || !reply(CAP_CMD_VERSION) ||
                  !send(CAP_CMD_CHANNELS, {}) || !reply(CAP_CMD_CHANNELS);
        while (!failed_ && !done_) {
            failed_ = !send(CAP_CMD_DATA, {}) || !reply(CAP_CMD_DATA);
            if (!failed_) {
                ++replies_;
            }
        }
        if (!failed_) {
            (void)send(CAP_QUIT, {});
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int port_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> replies_{0};
};

// Every data request polls the controllers and runs their actions on the capture-server thread;
// meanwhile the main thread edits the profile's parameters and reloads it. Run under
// ThreadSanitizer, this shows the two threads share the profile, the device maps and the
// controllers safely; anywhere, it must neither crash nor lose the stick's pan.
// A profile loaded between the capture thread's poll and its actions has not been polled yet:
// its sticks must read as at rest, not as held all the way over.
TEST_F(DeviceChannelsTest, AFreshlyLoadedProfileActsOnlyOnPolledValues) {
    Mediator& m = mediator();
    ASSERT_NO_FATAL_FAILURE(loadHeldStickProfile());
    ASSERT_EQ(m.loadProfile(profilePath_, true), 0);
    m.processControllerActions();
    EXPECT_EQ(m.settings().offset()[0], 0.0);
    m.pollControllers();
    m.processControllerActions();
    EXPECT_GT(m.settings().offset()[0], 0.0);
}

TEST_F(DeviceChannelsTest, ControllersServedByTheCaptureThreadWhileTheProfileIsReloaded) {
    Mediator& m = mediator();
    ASSERT_NO_FATAL_FAILURE(loadHeldStickProfile());
    const std::string& path = profilePath_;

    ASSERT_EQ(m.startCaptureServer(), 0);
    const int port = nameTable_.PortOf("Halcyra");
    ASSERT_GT(port, 0);
    DataRequester requester(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int reloads = 0;
    while ((reloads < 40 || requester.replies() < 40) && !requester.failed() &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(m.loadProfile(path, true), 0);
        m.settings().setTranslationSmoothing(reloads % 2 == 0 ? 1.0f : 2.0f);
        m.runHostWork();
        ++reloads;
    }
    requester.stop();
    EXPECT_FALSE(requester.failed());
    EXPECT_GE(requester.replies(), 40);
    ASSERT_EQ(m.stopCaptureServer(), 0);
    // The held stick panned on the capture-server thread.
    EXPECT_GT(m.settings().offset()[0], 0.0);
}

// The panel writes what the capture-server thread reads (the camera selection, the pose and the
// action settings) while that thread produces frames and runs the held stick's action.
TEST_F(DeviceChannelsTest, PanelWritesWhileTheCaptureThreadServes) {
    Mediator& m = mediator();
    ASSERT_NO_FATAL_FAILURE(loadHeldStickProfile());
    ASSERT_EQ(m.startCaptureServer(), 0);
    const int port = nameTable_.PortOf("Halcyra");
    ASSERT_GT(port, 0);
    DataRequester requester(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int rounds = 0;
    while ((rounds < 40 || requester.replies() < 40) && !requester.failed() &&
           std::chrono::steady_clock::now() < deadline) {
        const bool odd = rounds % 2 != 0;
        ASSERT_EQ(m.selectCamera(odd ? "" : "vcamShape"), 0);
        m.settings().setOffsetTranslationMode(rounds % 3);
        m.settings().setScaleUpdatesOffset(odd);
        m.settings().setDeadZone(odd ? 50 : 100);
        m.settings().setAxisRange(odd ? 2000 : 1000);
        m.settings().setScale(odd ? 2.0f : 1.0f, 1.0f, 1.0f);
        m.runHostWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++rounds;
    }
    requester.stop();
    EXPECT_FALSE(requester.failed());
    EXPECT_GE(requester.replies(), 40);
    ASSERT_EQ(m.stopCaptureServer(), 0);
    EXPECT_FALSE(m.hasCamera());  // the last round cleared it
}

}  // namespace
