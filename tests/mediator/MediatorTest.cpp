/*
 * Tests the Mediator's settings, tracking, motion, live-mode, capture-server and controller parts,
 * running against the host runtime and a fake tracking source. Each MediatorTest resets the host
 * and keeps its settings in a file inside its own temporary directory. store() opens a
 * SettingsStore on that path, and stored() reads one key back from it. The Mediator reads
 * ServerAddress, PreferredProfile and LatencyCompensation at construction and writes them back
 * when destroyed, so most tests build it inside a scope and check the file after the scope ends.
 * Other tests cover the capture thread's shutdown, log truncation, torn settings snapshots and
 * copyText.
 */
#include "capture/CaptureServerNames.h"
#include "common/FakeTrackingSource.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "platform/OwnNameTable.h"

#include <standin/HostRuntime.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using orra::platform::SettingsStore;

// Each test keeps its settings in a temporary INI file of its own.
class MediatorTest : public ::testing::Test {
  protected:
    // Echo is turned off; lines still reach standin::outputLines, which the log test reads.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        standin::resetHost();
        standin::setOutputEcho(false);
    }
    // Builds a new SettingsStore on every call, always on the same path, so reads see what a
    // destroyed Mediator wrote.
    SettingsStore store() const { return SettingsStore(path_); }
    // nullopt means the key is absent, which is not the same as a stored empty string.
    std::optional<std::string> stored(const char* key) const {
        std::string value;
        if (!store().readString(key, &value)) {
            return std::nullopt;
        }
        return value;
    }

    QTemporaryDir dir_;
    // Declared after dir_, because members initialize in declaration order; swapping the two would
    // take the path of a directory not yet made.
    const std::string path_ = dir_.filePath("MayaPlugin.conf").toStdString();
};

TEST_F(MediatorTest, FreshMediatorWithoutStoredSettingsHasTheDocumentedDefaults) {
    Mediator m(store());

    EXPECT_EQ(m.settings().serverAddress(), "127.0.0.1");
    EXPECT_EQ(m.settings().profileName(), "Not Specified");

    EXPECT_EQ(m.tracking().source(), nullptr);
    EXPECT_FALSE(m.isConnected());
    const ServerSnapshot server = m.tracking().snapshot();
    EXPECT_EQ(server.application, "");
    EXPECT_EQ(server.frameRate, 100.0);  // until a server says otherwise
    EXPECT_EQ(server.unitsToMillimeters, 1.0);
    EXPECT_EQ(server.clockFrequency, 0u);
    for (uint8_t part : server.applicationVersion) {
        EXPECT_EQ(part, 0);
    }
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());
    // An empty or unknown name gives -1.
    EXPECT_EQ(m.tracking().rigidBodyId(""), -1);
    EXPECT_EQ(m.settings().pose().rigidBodyId, 0);
    EXPECT_EQ(m.settings().eulerOrder(), 6);
    EXPECT_EQ(m.motion().firstTimestamp(), 0.0f);

    EXPECT_TRUE(m.cameraNames().empty());
    EXPECT_EQ(m.cameraName(), "");
    EXPECT_FALSE(m.hasCamera());
    EXPECT_FALSE(m.cameraPath().isValid());

    const PoseSettings pose = m.settings().pose();
    EXPECT_TRUE(pose.enableX && pose.enableY && pose.enableZ);
    EXPECT_TRUE(pose.enableYaw && pose.enablePitch && pose.enableRoll);
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(m.settings().scale()[axis], 1.0f);
        EXPECT_EQ(m.settings().offset()[axis], 0.0);
        EXPECT_EQ(m.motion().lastPosition()[axis], 0.0);
        EXPECT_EQ(m.motion().lastRotation()[axis], 0.0);
        EXPECT_EQ(m.motion().rotationUnwrap()[axis], 0.0);
        EXPECT_EQ(m.motion().appliedPose().positionCm[axis], 0.0f);
        EXPECT_EQ(m.motion().appliedPose().rotationDegrees[axis], 0.0f);
    }
    EXPECT_EQ(m.settings().actions().offsetTranslationMode, kOffsetLocal);
    EXPECT_TRUE(m.settings().actions().scaleUpdatesOffset);
    EXPECT_TRUE(pose.smoothTranslation && pose.smoothRotation);
    EXPECT_EQ(pose.translationSmoothing, 2.0f);
    EXPECT_EQ(pose.rotationSmoothing, 1.0f);
    EXPECT_EQ(pose.sampleRate, 100.0);
    EXPECT_EQ(m.settings().actions().deadZone, 100);
    EXPECT_EQ(m.settings().actions().axisRange, 1000);
    EXPECT_FALSE(m.liveMode().trackingSuspended());

    // The smoothers are made on the first connect, to be seeded by the first frame.
    EXPECT_FALSE(m.motion().smoothersCreated());
    EXPECT_TRUE(m.motion().resetPending());
    // Nothing is drained and no camera is updated before any connect.
    EXPECT_EQ(m.directUpdateCounts().framesDrained, 0u);
    EXPECT_EQ(m.directUpdateCounts().cameraUpdates, 0u);

    EXPECT_FALSE(m.liveMode().usesMocapChannels());
    EXPECT_FALSE(m.liveMode().isLive());
    EXPECT_EQ(m.liveMode().state(), LiveMode::State::Off);
    EXPECT_STREQ(m.captureServerNames().serverName, "Halcyra");
    EXPECT_STREQ(m.captureServerNames().deviceName, "Lumis");
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_FALSE(m.recordingKeys());
    EXPECT_FALSE(m.recordingDevice());
    EXPECT_TRUE(m.take().samples.empty());
    EXPECT_EQ(m.take().startFrame, 0);

    {
        // The profile lock is held while the controller set, profile and device maps are read, and
        // is released at the end of the block.
        const auto lock = m.controllers().lockProfile();
        EXPECT_FALSE(m.controllers().playToggle());
        ASSERT_NE(m.controllers().controllerSet(), nullptr);
        EXPECT_TRUE(m.controllers().controllerSet()->Devices().empty());
        ASSERT_NE(m.controllers().profile(), nullptr);
        EXPECT_TRUE(m.controllers().profile()->ControllerMaps.empty());
        EXPECT_TRUE(m.controllers().deviceMaps().empty());
    }
    EXPECT_EQ(m.controllers().pollElapsed(), 0.0);
    EXPECT_TRUE(m.controllers().feedbackPending());

    for (PanelNotice notice : {PanelNotice::TransformChanged, PanelNotice::ParamsChanged,
                               PanelNotice::ActionsChanged, PanelNotice::CameraChanged}) {
        // No panel notice is pending on a fresh Mediator.
        EXPECT_FALSE(m.controllers().take(notice)) << static_cast<int>(notice);
    }
    EXPECT_FALSE(m.settings().verbose() || m.settings().timing());

    // Building the Mediator sends nothing to the host.
    EXPECT_TRUE(standin::scripts().empty());
}

TEST_F(MediatorTest, StoredSettingsAreReadBackAndMissingOrOverlongOnesHandled) {
    const std::string overlong(200, 'a');
    struct Case {
        const char* name;
        std::optional<std::string> address, profile;
        std::string expectedAddress, expectedProfile;
    };
    const Case cases[] = {
        {"both stored", "10.1.2.3", "Studio A", "10.1.2.3", "Studio A"},
        {"only the address", "192.168.0.9", std::nullopt, "192.168.0.9", "Not Specified"},
        {"only the profile", std::nullopt, "OrraProDefault", "127.0.0.1", "OrraProDefault"},
        {"empty texts stay empty", "", "", "", ""},
        {"longer than 127 characters is cut", overlong, "p", std::string(127, 'a'), "p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case, so no value from the previous case carries over.
        QFile::remove(QString::fromStdString(path_));
        if (c.address) {
            ASSERT_TRUE(store().writeString("ServerAddress", *c.address));
        }
        if (c.profile) {
            ASSERT_TRUE(store().writeString("PreferredProfile", *c.profile));
        }
        // The store is read once, here at construction.
        Mediator m(store());
        EXPECT_EQ(m.settings().serverAddress(), c.expectedAddress);
        EXPECT_EQ(m.settings().profileName(), c.expectedProfile);
    }
}

TEST_F(MediatorTest, DestructionWritesBothSettingsEvenWhenUnchanged) {
    { Mediator untouched(store()); }
    EXPECT_EQ(stored("ServerAddress"), "127.0.0.1");
    EXPECT_EQ(stored("PreferredProfile"), "Not Specified");

    {
        Mediator changed(store());
        changed.settings().setServerAddress("10.0.0.7");
        changed.settings().setProfileName("Handheld");
    }
    EXPECT_EQ(stored("ServerAddress"), "10.0.0.7");
    EXPECT_EQ(stored("PreferredProfile"), "Handheld");

    // Values only read at construction are written back as they were read.
    ASSERT_TRUE(store().writeString("ServerAddress", "172.16.0.1"));
    { Mediator reread(store()); }
    // The outside edit survives because the value read is written back, and the profile keeps the
    // earlier change.
    EXPECT_EQ(stored("ServerAddress"), "172.16.0.1");
    EXPECT_EQ(stored("PreferredProfile"), "Handheld");
}

// The latency compensation is stored as "auto" or whole milliseconds. A stored value out of
// range is clamped; one that is not a number is off.
TEST_F(MediatorTest, LatencyCompensationPersists) {
    struct Case {
        const char* stored;  // null: nothing stored
        int32_t read;
        const char* writtenBack;
    };
    // 9999 is clamped to kMaxCompensationMs and written as 250; the fourteen-digit number, the
    // negative value, the suffixed text and the empty string all read as off and are written back
    // as 0.
    const Case cases[] = {
        {nullptr, SessionSettings::kCompensationOff, "0"},
        {"auto", SessionSettings::kCompensationAuto, "auto"},
        {"40", 40, "40"},
        {"0", SessionSettings::kCompensationOff, "0"},
        {"9999", SessionSettings::kMaxCompensationMs, "250"},
        {"99999999999999", SessionSettings::kCompensationOff, "0"},
        {"-5", SessionSettings::kCompensationOff, "0"},
        {"40ms", SessionSettings::kCompensationOff, "0"},
        {"", SessionSettings::kCompensationOff, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "(none)" : c.stored);
        QFile::remove(QString::fromStdString(path_));
        if (c.stored != nullptr) {
            ASSERT_TRUE(store().writeString("LatencyCompensation", c.stored));
        }
        {
            Mediator m(store());
            EXPECT_EQ(m.settings().latencyCompensation(), c.read);
        }
        // Each case is written back on destruction, even when nothing was stored.
        EXPECT_EQ(stored("LatencyCompensation"), c.writtenBack);
    }
    {
        Mediator changed(store());
        changed.settings().setLatencyCompensation(SessionSettings::kCompensationAuto);
    }
    EXPECT_EQ(stored("LatencyCompensation"), "auto");
    {
        Mediator reread(store());
        EXPECT_EQ(reread.settings().latencyCompensation(), SessionSettings::kCompensationAuto);
        reread.settings().setLatencyCompensation(35);
    }
    // A value that was set replaces the one read from the store.
    EXPECT_EQ(stored("LatencyCompensation"), "35");
}

// A joinable thread left in a destroyed Mediator ends the process, and one still running would
// call into freed state: the Mediator must stop it, and release the tracking connection.
TEST_F(MediatorTest, DestructionStopsARunningCaptureThreadAndReleasesTheTrackingInterface) {
    // Endpoints published during this test go into a table of its own, where PortOf looks them up.
    orra::platform::testing::OwnNameTable nameTable("mediator");
    auto fake = std::make_shared<orra::testing::FakeTracking>();
    {
        // The factory backs the Mediator's tracking sources with fake, whose counters show how
        // many are alive and how often they were released.
        Mediator m(store(), orra::testing::FakeTracking::factory(fake));
        // Both calls return 0 on success.
        ASSERT_EQ(m.connect("127.0.0.1", "127.0.0.1", 0), 0);
        ASSERT_EQ(m.startCaptureServer(), 0);
        ASSERT_TRUE(m.captureServerRunning());
        // The server publishes its endpoint while its thread runs.
        ASSERT_GE(nameTable.PortOf("Halcyra"), 0);
        EXPECT_EQ(fake->uninits, 0);
    }
    EXPECT_EQ(nameTable.PortOf("Halcyra"), -1);  // its thread ran to its end
    EXPECT_EQ(fake->uninits, 1);
    // No source made through the factory is still held.
    EXPECT_EQ(fake->sourcesAlive, 0);
}

TEST_F(MediatorTest, LogShowsFormattedLineAndCutsItToTheBuffer) {
    // printf-style formatting; the result goes out as one Info line.
    Mediator::log("[Mediator] Connecting to Halcyra at %s from %s", "10.0.0.1", "10.0.0.2");
    const std::string longText(3000, 'x');
    Mediator::log("[Mediator] %s", longText.c_str());

    const auto lines = standin::outputLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, standin::OutputKind::Info);
    EXPECT_EQ(lines[0].text, "[Mediator] Connecting to Halcyra at 10.0.0.1 from 10.0.0.2");
    // The 3000 characters exceed the buffer, so the line is cut to kLogBufferSize - 1 characters,
    // leaving one byte for the terminator.
    EXPECT_EQ(lines[1].text.size(), Mediator::kLogBufferSize - 1);
    // The cut keeps the start of the text.
    EXPECT_EQ(lines[1].text.rfind("[Mediator] xxx", 0), 0u);
}

// The capture-server thread reads the settings while the panel and actions write them: a run
// must never see half of an edit (a scale from one change with the offset of another).
TEST_F(MediatorTest, SettingsSnapshotsNeverSeeHalfAnEdit) {
    Mediator m(store());
    // With scale not touching the offset and the offset in global mode, each edit keeps the three
    // offsets equal and the three scales equal, so any mismatch means a torn read.
    m.settings().setScaleUpdatesOffset(false);
    m.settings().setOffsetTranslationMode(kOffsetGlobal);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            const double v = i;
            m.settings().setOffset(v, v, v);
            m.settings().setScale(static_cast<float>(i), static_cast<float>(i),
                                  static_cast<float>(i));
            const double step[3] = {1.0, 1.0, 1.0};
            // Adds the same step on each axis, so the offsets stay equal to each other.
            m.controllers().applyTranslationDelta(step, step);
        }
        done = true;
    });
    int torn = 0;
    // Takes snapshots in a tight loop while the writer runs.
    while (!done) {
        const PoseSettings s = m.settings().pose();
        torn += s.offset[0] != s.offset[1] || s.offset[1] != s.offset[2] ||
                s.scale[0] != s.scale[1] || s.scale[1] != s.scale[2];
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(FixedTextTest, CopiesWhatFitsAndAlwaysTerminates) {
    struct Case {
        std::string text;
        std::string expected;
        bool whole;
    };
    const Case cases[] = {
        {"", "", true}, {"abc", "abc", true}, {"abcd", "abcd", true}, {"abcde", "abcd", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Five bytes hold at most four characters plus the terminator.
        char buffer[5];
        // Filled with # so that a missing terminator would show in the resulting string.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // Returns whether the whole text fit: abcde does not, and is cut to abcd.
        EXPECT_EQ(orra::mediator::copyText(buffer, c.text), c.whole);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

}  // namespace
