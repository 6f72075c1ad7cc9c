// The host's rules that a kinder stand-in would hide: its API belongs to the main thread, names
// must name one node, curves drive their attributes on every time change, timers are not
// re-entered and skip after a slow call, and playback either keeps time or plays every frame.

#include "HostFixture.h"

#include <maya/MAnimControl.h>
#include <maya/MDagPath.h>
#include <maya/MEventMessage.h>
#include <maya/MFnAnimCurve.h>
#include <maya/MFnCamera.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnTransform.h>
#include <maya/MGlobal.h>
#include <maya/MItDag.h>
#include <maya/MTimerMessage.h>

#include <functional>
#include <thread>

namespace {

// Removes each callback whose id a test stored in ids_, then runs the base checks on the output;
// tests that register and remove their own callbacks inside a loop do not use ids_.
class HostRulesTest : public HostTest {
  protected:
    void TearDown() override {
        for (MCallbackId id : ids_) {
            MMessage::removeCallback(id);
        }
        HostTest::TearDown();
    }
    std::vector<MCallbackId> ids_;
};

// ---- The main thread ---------------------------------------------------------------------------

TEST_F(HostRulesTest, HostCallsFromAnotherThreadFailWithAnErrorLineAndChangeNothing) {
    // Runs each host call on a worker thread and joins it before checking. Every call must fail,
    // leave exactly one error line naming the call, and change nothing: the checks after the loop
    // confirm that no script ran, playback did not start, the time stayed at frame 1, the clock at
    // 0, and no callback was added.
    const MObject shape = standin::createCamera("cam", "camShape");
    const MObject transform = MFnDagNode(shape).parent(0);
    struct Case {
        const char* call;  // the name the error line gives
        std::function<bool()> run;
    };
    // Each run returns true only if its call seems to have worked; calls with nothing to return,
    // such as displayInfo and advance, return false, so for them the error line is the only
    // evidence.
    const Case cases[] = {
        {"MGlobal::executeCommand", [] { return !!MGlobal::executeCommand("play -forward true"); }},
        {"MGlobal::displayInfo",
         [] {
             MGlobal::displayInfo("from a worker");
             return false;
         }},
        {"MAnimControl::playForward", [] { return !!MAnimControl::playForward(); }},
        {"MAnimControl::setCurrentTime",
         [] { return !!MAnimControl::setCurrentTime(MTime(9.0, MTime::kFilm)); }},
        {"MTime::uiUnit", [] { return MTime::uiUnit() != MTime::kFilm; }},
        {"MItDag::reset",
         [] {
             MStatus status;
             MItDag it(MItDag::kBreadthFirst, MFn::kCamera, &status);
             return status && !it.isDone();
         }},
        {"MFnTransform::setObject",
         [transform] {
             MStatus status;
             MFnTransform fn(transform, &status);
             return !!status;
         }},
        {"MFnCamera::setObject",
         [shape] {
             MStatus status;
             MFnCamera fn(shape, &status);
             return !!status;
         }},
        {"MTimerMessage::addTimerCallback",
         [] {
             MStatus status;
             MTimerMessage::addTimerCallback(
                 0.01f, [](float, float, void*) {}, nullptr, &status);
             return !!status;
         }},
        {"MMessage::removeCallback", [] { return !!MMessage::removeCallback(1); }},
        {"advance",
         [] {
             standin::advance(1.0);
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        bool succeeded = true;
        // The lambda captures by reference; joining before the check keeps c and succeeded alive
        // and makes the worker's write visible.
        std::thread worker([&] { succeeded = c.run(); });
        worker.join();
        EXPECT_FALSE(succeeded);
        const std::vector<std::string> problems = takeProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0],
                  std::string(c.call) + ": the host API may only be called from the main thread.");
    }
    EXPECT_TRUE(standin::scripts().empty());
    EXPECT_FALSE(MAnimControl::isPlaying());
    EXPECT_EQ(MAnimControl::currentTime().value(), 1.0);
    EXPECT_EQ(standin::clock(), 0.0);
    EXPECT_EQ(standin::callbackCount(), 0u);
}

// executeCommandOnIdle only queues, so it is accepted from any thread. The three scripts, two from
// the worker and one from the main thread, run in queue order at the next advance, the failing one
// included, and a second advance finds the queue empty.
TEST_F(HostRulesTest, ScriptsQueuedOnIdleFromAnyThreadRunOnTheMainThreadAtTheNextPump) {
    std::thread worker([] {
        // The second argument turns on display for this command only, which is why it is the
        // single info line seen later.
        EXPECT_TRUE(MGlobal::executeCommandOnIdle("play -forward true;", true));
        EXPECT_TRUE(MGlobal::executeCommandOnIdle("noSuchCommand;"));
    });
    worker.join();
    ASSERT_TRUE(MGlobal::executeCommandOnIdle("flushUndo;"));
    EXPECT_TRUE(standin::scripts().empty());
    EXPECT_FALSE(MAnimControl::isPlaying());

    standin::advance(0.0);
    EXPECT_TRUE(MAnimControl::isPlaying());
    const std::vector<standin::ScriptRecord> scripts = standin::scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].text, "play -forward true;");
    EXPECT_TRUE(scripts[0].onIdle);
    EXPECT_TRUE(scripts[0].displayEnabled);
    EXPECT_FALSE(scripts[0].undoEnabled);
    EXPECT_TRUE(scripts[0].succeeded);
    EXPECT_FALSE(scripts[1].succeeded);
    EXPECT_EQ(scripts[2].text, "flushUndo;");
    EXPECT_EQ(infoLines(), std::vector<std::string>({"play -forward true;"}));
    EXPECT_EQ(takeProblems(),
              std::vector<std::string>({"Cannot find procedure \"noSuchCommand\"."}));
    standin::advance(0.0);
    EXPECT_EQ(standin::scripts().size(), 3u);  // each runs once
}

// ---- Names -------------------------------------------------------------------------------------

TEST_F(HostRulesTest, NamesResolveAsTheHostResolvesThem) {
    standin::createCamera("shotCam", "shotCamShape", standin::createGroup("rigA"));
    standin::createCamera("shotCam", "shotCamShape", standin::createGroup("rigB"));
    struct Case {
        const char* name;
        const char* error;  // empty: lookThru succeeds
    };
    const Case cases[] = {
        {"shotCamShape", "More than one object matches name: shotCamShape"},
        {"shotCam", "More than one object matches name: shotCam"},
        {"|rigA|shotCam|shotCamShape", ""},
        {"|rigB|shotCam", ""},
        {"rigB|shotCam|shotCamShape", ""},
        {"shotCam|shotCamShape", "More than one object matches name: shotCam|shotCamShape"},
        {"|shotCam", "No object matches name: |shotCam"},
        {"|rigA|shotCam|shotCamShape|", "No object matches name: |rigA|shotCam|shotCamShape|"},
        {"perspShape", ""},
        {"|persp", ""},
    };
    // lookThru accepts a name only when it matches exactly one node: a short or partial path works
    // when unique and is ambiguous otherwise, a leading | anchors the path at the world so
    // |shotCam matches nothing, and a trailing | matches nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ok =
            static_cast<bool>(MGlobal::executeCommand((std::string("lookThru ") + c.name).c_str()));
        const std::vector<std::string> problems = takeProblems();
        // An empty error string marks a case that must succeed; the camera looked through is then
        // reported by exactly the name given.
        if (*c.error == '\0') {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(problems.empty());
            EXPECT_EQ(standin::lookThroughCamera(), c.name);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(problems, std::vector<std::string>({c.error}));
        }
    }
    // Device attributes name their node the same way; the runtime's own lookup agrees.
    EXPECT_FALSE(standin::runScript("attachDeviceAttr -d Lumis -ax PosX shotCam.translateX"));
    EXPECT_EQ(takeProblems(),
              std::vector<std::string>({"More than one object matches name: shotCam"}));
    EXPECT_TRUE(standin::runScript("attachDeviceAttr -d Lumis -ax PosX |rigB|shotCam.translateX"));
    EXPECT_TRUE(standin::findNode("shotCam").isNull());
    EXPECT_EQ(standin::nodeName(standin::findNode("rigA|shotCam")), "shotCam");
}

// ---- Curves ------------------------------------------------------------------------------------

TEST_F(HostRulesTest, AKeyedAttributeTakesItsCurvesValueOnEveryTimeChange) {
    // Keys translateX from 0 at frame 1 to 10 at frame 11, one unit per frame. A direct
    // setTranslation to 99 holds until the time changes; from then on each timeChanged callback
    // reads the curve's value. Starting at frame 6 the first three changes see 5, 6 and 7, and
    // once the playhead passes frame 11 the value stays at 10.
    const MObject shape = standin::createCamera("cam", "camShape");
    const MObject transform = MFnDagNode(shape).parent(0);
    MFnAnimCurve curve;
    MStatus status;
    curve.create(transform, MFnDependencyNode(transform).attribute("translateX"), NULL, &status);
    ASSERT_TRUE(status);
    ASSERT_TRUE(curve.addKeyframe(MTime(1.0, MTime::kFilm), 0.0));
    ASSERT_TRUE(curve.addKeyframe(MTime(11.0, MTime::kFilm), 10.0));
    std::vector<double> seen;
    ids_.push_back(MEventMessage::addEventCallback(
        "timeChanged",
        [](void* data) {
            double x = 0.0;
            standin::getAttribute(standin::findNode("cam"), "translateX", &x);
            static_cast<std::vector<double>*>(data)->push_back(x);
        },
        &seen));

    MFnTransform camera(transform);
    // A live camera sets its own value; it stands until the time changes.
    ASSERT_TRUE(camera.setTranslation(MVector(99, 7, 0), MSpace::kTransform));
    EXPECT_EQ(camera.translation(MSpace::kTransform).x, 99.0);
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(6.0, MTime::kFilm)));
    ASSERT_TRUE(MAnimControl::playForward());
    // Two frames at 24 per second; the extra nanosecond keeps the second frame from falling a
    // rounding error short.
    standin::advance(2.0 / 24.0 + 1e-9);
    standin::advance(1.0);  // past the last key the curve holds its value
    ASSERT_GE(seen.size(), 3u);
    constexpr double kInterpolation = 1e-12;  // key times are compared in seconds
    EXPECT_NEAR(seen[0], 5.0, kInterpolation);
    EXPECT_NEAR(seen[1], 6.0, kInterpolation);
    EXPECT_NEAR(seen[2], 7.0, kInterpolation);
    EXPECT_EQ(seen.back(), 10.0);
    EXPECT_EQ(camera.translation(MSpace::kTransform).y, 7.0);  // no curve: untouched
}

// ---- Timers ------------------------------------------------------------------------------------

struct TimerCall {
    double at;
    float elapsed;
    float lastTime;
};

// Data for slowTick: how many seconds each call is made to take, and a record of each call's clock
// time and arguments.
struct SlowTimer {
    double spends = 0.0;
    std::vector<TimerCall> calls;
};

// Records the host clock and both float arguments on entry, then spends the configured seconds,
// which is the call's duration in the cases below.
void slowTick(float elapsed, float lastTime, void* data) {
    SlowTimer* timer = static_cast<SlowTimer*>(data);
    timer->calls.push_back({standin::clock(), elapsed, lastTime});
    standin::spend(timer->spends);
}

// Period 0.01 s, run to 0.065 s. With 0.006 s spent, the call at 0.01 ends at 0.016, past half the
// period, so 0.02 is skipped and the next call at 0.03 sees elapsed 0.02. With 0.025 s, the call
// ends at 0.035, overrunning 0.02 and 0.03; 0.04 is skipped and the next call comes at 0.05 with
// elapsed 0.04. lastTime is the previous call's duration, 0 on the first call.
TEST_F(HostRulesTest, ATimerSkipsAFiringAfterACallLongerThanHalfItsPeriod) {
    struct Case {
        const char* name;
        double spends;  // seconds each call takes
        std::vector<double> callsAt;
        float elapsed;  // from the second call on
    };
    const Case cases[] = {
        {"quick calls keep the period", 0.0, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06}, 0.01f},
        {"under half the period keeps it", 0.004, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06}, 0.01f},
        {"over half skips every other firing", 0.006, {0.01, 0.03, 0.05}, 0.02f},
        {"over a period drops what it overran and skips one", 0.025, {0.01, 0.05}, 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the host so its clock starts again from 0.
        standin::resetHost();
        SlowTimer timer;
        timer.spends = c.spends;
        MStatus status;
        const MCallbackId id = MTimerMessage::addTimerCallback(0.01f, slowTick, &timer, &status);
        ASSERT_TRUE(status);
        standin::advance(0.065);
        ASSERT_EQ(timer.calls.size(), c.callsAt.size());
        constexpr double kClockTolerance = 1e-9;     // sums of periods in doubles
        constexpr float kArgumentTolerance = 1e-6f;  // the arguments are floats
        for (std::size_t i = 0; i < c.callsAt.size(); ++i) {
            EXPECT_NEAR(timer.calls[i].at, c.callsAt[i], kClockTolerance) << i;
            EXPECT_NEAR(timer.calls[i].elapsed, i == 0 ? 0.01f : c.elapsed, kArgumentTolerance);
            EXPECT_NEAR(timer.calls[i].lastTime, i == 0 ? 0.0f : static_cast<float>(c.spends),
                        kArgumentTolerance);
        }
        EXPECT_TRUE(MMessage::removeCallback(id));
    }
}

// Shared by both timers: calls of the pumping timer, those of its calls that came while it was
// pumping, and calls of the other timer.
struct Reentry {
    int outerCalls = 0;
    int innerCallsDuringOuter = 0;
    int otherCalls = 0;
};

// Pumps the host for 0.05 s inside the callback; a nested call of this same timer would raise
// outerCalls during the pump, and that difference is added to innerCallsDuringOuter. The other
// timer must still fire while the pump runs.
void pumpingTick(float, float, void* data) {
    Reentry* reentry = static_cast<Reentry*>(data);
    ++reentry->outerCalls;
    const int before = reentry->outerCalls;
    const int othersBefore = reentry->otherCalls;
    standin::advance(0.05);  // a modal loop inside the callback
    reentry->innerCallsDuringOuter += reentry->outerCalls - before;
    EXPECT_GT(reentry->otherCalls, othersBefore);
}

TEST_F(HostRulesTest, ATimerIsNotCalledAgainWhileItRuns) {
    Reentry reentry;
    ids_.push_back(MTimerMessage::addTimerCallback(0.01f, pumpingTick, &reentry));
    ids_.push_back(MTimerMessage::addTimerCallback(
        0.01f, [](float, float, void* data) { ++static_cast<Reentry*>(data)->otherCalls; },
        &reentry));
    // Reaches the first firing at 0.01 s; the nested 0.05 s pump gives the other timer about five
    // periods, hence at least five calls, while the pumping timer runs only once.
    standin::advance(0.015);
    EXPECT_EQ(reentry.outerCalls, 1);
    EXPECT_EQ(reentry.innerCallsDuringOuter, 0);
    EXPECT_GE(reentry.otherCalls, 5);
}

// ---- Playback speed ----------------------------------------------------------------------------

TEST_F(HostRulesTest, ASlowSceneDropsFramesInRealTimeAndSlowsDownPlayingEveryFrame) {
    // In real time the playhead follows the clock: the first call comes at 1/24 s on frame 2 and
    // returns near 0.142 s, where 1 + 0.142 × 24 ≈ 4.4 plays as frame 4, and so on to 11. Playing
    // every frame moves one frame per call, so the same five calls see frames 2 to 6.
    struct Case {
        const char* name;
        standin::PlaybackSpeed speed;
        std::vector<double> frames;  // the times each timeChanged saw
    };
    // At 24 fps a frame lasts 1/24 s; every step of this scene takes 0.1 s (2.4 frames).
    const Case cases[] = {
        {"real time keeps time and skips frames",
         standin::PlaybackSpeed::RealTime,
         {2.0, 4.0, 6.0, 9.0, 11.0}},
        {"every frame plays each, slower than real time",
         standin::PlaybackSpeed::EveryFrame,
         {2.0, 3.0, 4.0, 5.0, 6.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the host so playback starts from frame 1 with the clock at 0 before
        // the speed is set.
        standin::resetHost();
        standin::setPlaybackSpeed(c.speed);
        std::vector<double> frames;
        const MCallbackId id = MEventMessage::addEventCallback(
            "timeChanged",
            [](void* data) {
                static_cast<std::vector<double>*>(data)->push_back(
                    MAnimControl::currentTime().value());
                standin::spend(0.1);
            },
            &frames);
        ASSERT_TRUE(MAnimControl::playForward());
        // 0.45 s leaves room for five callbacks in either mode, the last starting near 0.442 s.
        standin::advance(0.45);
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(MMessage::removeCallback(id));
    }
}

}  // namespace
