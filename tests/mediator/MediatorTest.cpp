#include "capture/CaptureServerNames.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "motion/Smoothing.h"
#include "vorlink/VorlinkInterface.h"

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
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        standin::resetHost();
        standin::setOutputEcho(false);
    }
    SettingsStore store() const { return SettingsStore(path_); }
    std::optional<std::string> stored(const char* key) const {
        std::string value;
        if (!store().readString(key, &value)) {
            return std::nullopt;
        }
        return value;
    }

    QTemporaryDir dir_;
    const std::string path_ = dir_.filePath("MayaPlugin.conf").toStdString();
};

TEST_F(MediatorTest, FreshMediatorWithoutStoredSettingsHasTheDocumentedDefaults) {
    Mediator m(store());

    EXPECT_STREQ(m.settings().serverAddress(), "127.0.0.1");
    EXPECT_STREQ(m.settings().profileName(), "Not Specified");

    EXPECT_EQ(m.tracking().source(), nullptr);
    EXPECT_STREQ(m.tracking().snapshot().application, "");
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());
    EXPECT_TRUE(m.rigidBodyIds.empty());
    EXPECT_EQ(m.settings().pose().rigidBodyId, 0);
    EXPECT_EQ(m.tracking().snapshot().frameRate, 0.0);
    EXPECT_EQ(m.tracking().snapshot().unitsToMillimeters, 1.0);
    EXPECT_EQ(m.tracking().snapshot().eulerOrder, 6);
    EXPECT_EQ(m.motion().firstTimestamp(), 0.0f);
    EXPECT_EQ(m.frameBase, 0);

    EXPECT_TRUE(m.cameraNames().empty());
    EXPECT_TRUE(m.cameraIndices.empty());
    EXPECT_STREQ(m.cameraName(), "");
    EXPECT_FALSE(m.hasCamera());
    EXPECT_FALSE(m.cameraPath().isValid());

    EXPECT_TRUE(m.settings().pose().enableX && m.settings().pose().enableY && m.settings().pose().enableZ);
    EXPECT_TRUE(m.settings().pose().enableYaw && m.settings().pose().enablePitch &&
                m.settings().pose().enableRoll);
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(m.settings().scale()[axis], 1.0f);
        EXPECT_EQ(m.settings().offset()[axis], 0.0);
        EXPECT_EQ(m.motion().lastPosition()[axis], 0.0);
        EXPECT_EQ(m.motion().lastRotation()[axis], 0.0);
        EXPECT_EQ(m.motion().rotationUnwrap()[axis], 0.0);
        EXPECT_EQ(m.latchedRotation[axis], 0.0f);
    }
    EXPECT_EQ(m.settings().actions().offsetTranslationMode, kOffsetLocal);
    EXPECT_TRUE(m.settings().actions().scaleUpdatesOffset);
    EXPECT_TRUE(m.settings().pose().smoothTranslation && m.settings().pose().smoothRotation);
    EXPECT_EQ(m.settings().pose().translationSmoothing, 2.0f);
    EXPECT_EQ(m.settings().pose().rotationSmoothing, 1.0f);
    EXPECT_EQ(m.settings().pose().sampleRate, 100.0);
    EXPECT_EQ(m.settings().actions().deadZone, 100);
    EXPECT_EQ(m.settings().actions().axisRange, 1000);
    EXPECT_FALSE(m.liveMode().trackingSuspended());

    for (const auto& smoother : m.smoothers) {
        EXPECT_EQ(smoother, nullptr);
    }
    EXPECT_TRUE(m.resetTranslationSmoothers && m.resetRotationSmoothers);
    EXPECT_FALSE(m.motion().smoothersCreated());
    for (float value : m.appliedPose) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(m.lastUpdateFrame, 0);

    EXPECT_FALSE(m.liveMode().usesMocapChannels());
    EXPECT_FALSE(m.liveMode().isLive());
    ASSERT_NE(m.captureServer, nullptr);
    EXPECT_STREQ(m.captureServerNames().serverName, "Halcyra");
    EXPECT_STREQ(m.captureServerNames().deviceName, "Lumis");
    EXPECT_FALSE(m.captureServerRunning());
    EXPECT_EQ(m.captureThreadId, 0u);
    EXPECT_FALSE(m.stopCaptureServerRequested);
    EXPECT_FALSE(m.recordingKeys());
    EXPECT_TRUE(m.take().samples.empty());
    EXPECT_EQ(m.take().startFrame, 0);
    EXPECT_FALSE(m.controllers().playToggle());

    ASSERT_NE(m.controllers().controllerSet(), nullptr);
    EXPECT_TRUE(m.controllers().controllerSet()->Devices().empty());
    ASSERT_NE(m.controllers().profile(), nullptr);
    EXPECT_TRUE(m.controllers().profile()->ControllerMaps.empty());
    EXPECT_EQ(m.controllers().pollElapsed(), 0.0);
    EXPECT_FALSE(m.actionThisPoll || m.actionLastPoll);
    EXPECT_TRUE(m.controllers().feedbackPending());

    EXPECT_FALSE(m.transformChanged || m.profileParamsChanged || m.profileActionsChanged ||
                 m.cameraChangedByController);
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
        QFile::remove(QString::fromStdString(path_));
        if (c.address) {
            ASSERT_TRUE(store().writeString("ServerAddress", *c.address));
        }
        if (c.profile) {
            ASSERT_TRUE(store().writeString("PreferredProfile", *c.profile));
        }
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
        orra::mediator::copyText(changed.settings().serverAddress(), "10.0.0.7");
        orra::mediator::copyText(changed.settings().profileName(), "Handheld");
    }
    EXPECT_EQ(stored("ServerAddress"), "10.0.0.7");
    EXPECT_EQ(stored("PreferredProfile"), "Handheld");

    // Values only read at construction are written back as they were read.
    ASSERT_TRUE(store().writeString("ServerAddress", "172.16.0.1"));
    { Mediator reread(store()); }
    EXPECT_EQ(stored("ServerAddress"), "172.16.0.1");
    EXPECT_EQ(stored("PreferredProfile"), "Handheld");
}

// A joinable thread left in a destroyed Mediator ends the process; the Mediator must stop it.
TEST_F(MediatorTest, DestructionStopsARunningCaptureThreadAndReleasesTheTrackingInterface) {
    std::atomic<bool> threadEnded{false};
    {
        Mediator m(store());
        m.tracking().source() = std::make_unique<VorlinkInterface>(1);
        m.captureThread = std::thread([&m, &threadEnded] {
            // Stands in for the capture server, which checks the flag at least once a second.
            while (!m.stopCaptureServerRequested) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            threadEnded = true;
        });
    }
    EXPECT_TRUE(threadEnded);
}

TEST_F(MediatorTest, LogShowsFormattedLineAndCutsItToTheBuffer) {
    Mediator::log("[Mediator] Connecting to Halcyra at %s from %s", "10.0.0.1", "10.0.0.2");
    const std::string longText(3000, 'x');
    Mediator::log("[Mediator] %s", longText.c_str());

    const auto lines = standin::outputLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, standin::OutputKind::Info);
    EXPECT_EQ(lines[0].text, "[Mediator] Connecting to Halcyra at 10.0.0.1 from 10.0.0.2");
    EXPECT_EQ(lines[1].text.size(), Mediator::kLogBufferSize - 1);
    EXPECT_EQ(lines[1].text.rfind("[Mediator] xxx", 0), 0u);
}

// The capture-server thread reads the settings while the panel and actions write them: a run
// must never see half of an edit (a scale from one change with the offset of another).
TEST_F(MediatorTest, SettingsSnapshotsNeverSeeHalfAnEdit) {
    Mediator m(store());
    m.settings().setScaleUpdatesOffset(false);
    m.settings().setOffsetTranslationMode(kOffsetGlobal);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            const double v = i;
            m.settings().setOffset(v, v, v);
            m.settings().setScale(static_cast<float>(i), static_cast<float>(i), static_cast<float>(i));
            const double step[3] = {1.0, 1.0, 1.0};
            m.controllers().applyTranslationDelta(step, step);
        }
        done = true;
    });
    int torn = 0;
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
        char buffer[5];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(orra::mediator::copyText(buffer, c.text), c.whole);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

}  // namespace
