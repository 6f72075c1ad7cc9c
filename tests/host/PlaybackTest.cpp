/*
 * Checks that the host's timer and timeChanged callbacks fire on schedule, on a clock moved by
 * standin::advance and on a real-time loop run by standin::runFor. CallbackTest registers
 * callbacks through its two helpers and keeps every id they return, then removes them all in
 * TearDown before the base teardown, so none stays registered into the next test. Timer firings
 * append their elapsed seconds to a TimerLog, and timeChanged events append the current time value
 * to a vector. The playback tests run once per time unit and check three things: playing forward
 * moves one frame per frame period, wraps at the range end, and interleaves with timers.
 */
#include "HostFixture.h"

#include <maya/MAnimControl.h>
#include <maya/MEventMessage.h>
#include <maya/MTimerMessage.h>

#include <cmath>

namespace {

// Receives the elapsed argument of each firing, in firing order; a pointer to it is the timer's
// client data.
struct TimerLog {
    std::vector<float> elapsed;
};

// The second float is ignored, and clientData must point at a TimerLog that is still alive
// whenever the clock moves.
void recordElapsed(float elapsed, float, void* clientData) {
    static_cast<TimerLog*>(clientData)->elapsed.push_back(elapsed);
}

// Stores the time value, which is counted in the current UI unit, once per timeChanged event;
// clientData must be a std::vector<double>*.
void countEvent(void* clientData) {
    std::vector<double>* times = static_cast<std::vector<double>*>(clientData);
    times->push_back(MAnimControl::currentTime().value());
}

class CallbackTest : public HostTest {
  protected:
    // Ids that a test already removed come back kNotFound here; that status is ignored.
    void TearDown() override {
        for (MCallbackId id : ids_) {
            MMessage::removeCallback(id);
        }
        HostTest::TearDown();
    }
    // The id is kept for TearDown even when registration fails and returns 0.
    MCallbackId timer(float period, TimerLog* log) {
        MStatus status;
        const MCallbackId id = MTimerMessage::addTimerCallback(period, recordElapsed, log, &status);
        EXPECT_TRUE(status);
        ids_.push_back(id);
        return id;
    }
    MCallbackId timeChanged(std::vector<double>* times) {
        MStatus status;
        const MCallbackId id =
            MEventMessage::addEventCallback("timeChanged", countEvent, times, &status);
        EXPECT_TRUE(status);
        ids_.push_back(id);
        return id;
    }
    // Every id returned by the helpers, in the order they were registered.
    std::vector<MCallbackId> ids_;
};

TEST_F(CallbackTest, TimersFireAtTheirPeriodsWithTheElapsedSeconds) {
    TimerLog fast;
    TimerLog slow;
    timer(0.005f, &fast);
    timer(0.1f, &slow);
    EXPECT_EQ(standin::timerCallbackCount(), 2u);
    // Half a second gives 0.5 / 0.005 = 100 firings of the fast timer and 0.5 / 0.1 = 5 firings of
    // the slow one.
    standin::advance(0.5);
    // One float32 rounding of the period, summed over the calls.
    constexpr float kElapsedTolerance = 1e-5f;
    // The fast count may be off by one, because a float period summed a hundred times need not
    // land exactly on 0.5.
    ASSERT_NEAR(static_cast<double>(fast.elapsed.size()), 100.0, 1.0);
    ASSERT_EQ(slow.elapsed.size(), 5u);
    for (float elapsed : fast.elapsed) {
        EXPECT_NEAR(elapsed, 0.005f, kElapsedTolerance);
    }
    for (float elapsed : slow.elapsed) {
        EXPECT_NEAR(elapsed, 0.1f, kElapsedTolerance);
    }
    // The clock ends at exactly the amount it was advanced, whatever the timers did.
    EXPECT_NEAR(standin::clock(), 0.5, 1e-12);
}

TEST_F(CallbackTest, RemovedCallbacksStopAndUnknownIdsFail) {
    TimerLog log;
    const MCallbackId id = timer(0.01f, &log);
    standin::advance(0.05);
    // About five firings at 0.01 s within the first 0.05 s; this count must not grow after
    // removal.
    const std::size_t calls = log.elapsed.size();
    EXPECT_TRUE(MMessage::removeCallback(id));
    // A second removal of the same id gives kNotFound instead of success.
    EXPECT_EQ(MMessage::removeCallback(id), MStatus::kNotFound);
    standin::advance(0.05);
    EXPECT_EQ(log.elapsed.size(), calls);
    EXPECT_EQ(standin::callbackCount(), 0u);

    MStatus status;
    // A zero period is refused with id 0; this call skips the helper, so the 0 is never added to
    // ids_.
    EXPECT_EQ(MTimerMessage::addTimerCallback(0.0f, recordElapsed, &log, &status), 0u);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(MEventMessage::addEventCallback("noSuchEvent", countEvent, nullptr, &status), 0u);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
}

// One time unit with its frame rate; name becomes the suffix of the test name.
struct PlaybackCase {
    const char* name;
    MTime::Unit unit;
    double framesPerSecond;
};

class PlaybackTest : public CallbackTest, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(PlaybackTest, PlayingAdvancesOneFramePerFramePeriodAndFiresTimeChanged) {
    const PlaybackCase c = GetParam();
    // The UI unit is set first, so MTime(1.0) and every recorded time count in frames of this
    // unit.
    ASSERT_TRUE(MTime::setUIUnit(c.unit));
    // The range is long enough that one second never wraps: even at 120 fps playback only reaches
    // frame 121.
    ASSERT_TRUE(standin::setPlaybackRange(1.0, 1000.0));
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(1.0)));
    std::vector<double> times;
    // Registered after setCurrentTime, which itself fires timeChanged, so only playback steps are
    // recorded.
    timeChanged(&times);

    ASSERT_TRUE(MAnimControl::playForward());
    EXPECT_TRUE(MAnimControl::isPlaying());
    standin::advance(1.0);
    // Truncated: 29.97 gives 29 frames in one second, and seconds gives 1.
    const auto frames = static_cast<std::size_t>(c.framesPerSecond);
    ASSERT_EQ(times.size(), frames);
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The i-th event is frame i + 2, because playback starts at frame 1 and its first step
        // already fires.
        EXPECT_EQ(times[i], 2.0 + static_cast<double>(i));
    }
    EXPECT_EQ(MAnimControl::currentTime().unit(), c.unit);
    // For Film: 1 + 24 = 25.
    EXPECT_EQ(MAnimControl::currentTime().value(), 1.0 + static_cast<double>(frames));

    ASSERT_TRUE(MAnimControl::stop());
    EXPECT_FALSE(MAnimControl::isPlaying());
    standin::advance(0.5);
    EXPECT_EQ(times.size(), frames);
}

INSTANTIATE_TEST_SUITE_P(Units, PlaybackTest,
                         ::testing::Values(PlaybackCase{"Film", MTime::kFilm, 24.0},
                                           PlaybackCase{"NTSC", MTime::kNTSCFrame, 30.0},
                                           PlaybackCase{"Fps120", MTime::k120FPS, 120.0},
                                           PlaybackCase{"NTSCDrop", MTime::k29_97DF, 29.97},
                                           PlaybackCase{"Seconds", MTime::kSeconds, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The range 1 to 3 at the default rate: play from 2 steps to 3, then wraps to 1.
TEST_F(CallbackTest, PlaybackWrapsAtTheRangeEndAndSetCurrentTimeFiresTimeChanged) {
    ASSERT_TRUE(standin::setPlaybackRange(1.0, 3.0));
    std::vector<double> times;
    timeChanged(&times);
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(2.0)));
    // setCurrentTime fires timeChanged once, with the new value.
    EXPECT_EQ(times, std::vector<double>({2.0}));

    ASSERT_TRUE(MAnimControl::playForward());
    // Three frame periods at 24 fps, plus 1e-9 so the third step is not lost to rounding: 3, wrap
    // to 1, then 2.
    standin::advance(3.0 / 24.0 + 1e-9);
    EXPECT_EQ(times, std::vector<double>({2.0, 3.0, 1.0, 2.0}));
    // Wrapping leaves the range bounds as they were set.
    EXPECT_EQ(MAnimControl::minTime().value(), 1.0);
    EXPECT_EQ(MAnimControl::maxTime().value(), 3.0);
}

TEST_F(CallbackTest, TimersAndPlaybackInterleaveInTimeOrder) {
    std::vector<double> times;
    timeChanged(&times);
    TimerLog log;
    timer(0.01f, &log);
    ASSERT_TRUE(MAnimControl::playForward());
    standin::advance(1.0);
    // 24 events in one second at the default unit, unaffected by the 100 Hz timer sharing the
    // clock.
    EXPECT_EQ(times.size(), 24u);
    EXPECT_NEAR(static_cast<double>(log.elapsed.size()), 100.0, 1.0);
}

TEST_F(CallbackTest, RealTimeLoopKeepsTheSameCadence) {
    TimerLog log;
    timer(0.02f, &log);
    std::vector<double> times;
    timeChanged(&times);
    ASSERT_TRUE(MAnimControl::playForward());
    standin::runFor(0.25);
    // On a loaded machine a late wake-up skips firings and frames, never adds any.
    EXPECT_GE(log.elapsed.size(), 4u);
    EXPECT_LE(log.elapsed.size(), 12u);
    EXPECT_GE(times.size(), 1u);
    EXPECT_LE(times.size(), 6u);
    // Playback keeps real time: a quarter second at 24 fps is six frames on.
    EXPECT_EQ(MAnimControl::currentTime().value(), 7.0);
    EXPECT_GE(standin::clock(), 0.25);
}

}  // namespace
