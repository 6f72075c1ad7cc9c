// Controller actions run on another thread than the host's main thread (the capture server runs
// them so while live with device channels). The host takes calls from its main thread only, so
// the actions make none there: their scripts go through the host's idle queue and their other host
// operations wait for the Mediator's next runHostWork on the main thread.

#include <maya/MAnimControl.h>
#include <maya/MTime.h>

#include <thread>

#include "ActionsFixture.h"
#include "controllers/ControllerProfile.h"

namespace orra::actions_test {
namespace {

TEST_F(ActionsTest, ActionsOnAnotherThreadHandTheirHostCallsToTheMainThread) {
    standin::createCamera("camB", "camBShape");
    standin::createCamera("camB", "camBShape", standin::createGroup("rig"));
    ASSERT_TRUE(standin::setPlaybackRange(10.0, 50.0));
    ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(30.0)));
    Mediator& m = mediator();
    OrraControllerMap& map = addMap("Pad_0");
    OrraInputMap* inputs[] = {
        &addInput(map, "X", kAxisInput, kPanRightLeft, "1.0 0"),
        &addInput(map, "Z", kAxisInput, kFocalLength, "1.0 0"),
        &addInput(map, "Button 0", kButtonInput, kPlay, ""),
        &addInput(map, "Button 1", kButtonInput, kMelCommand, "flushUndo;"),
        &addInput(map, "Button 2", kButtonInput, kRewind, ""),
        &addInput(map, "Button 3", kButtonInput, kFov, "5"),
        &addInput(map, "Button 4", kButtonInput, kChangeCamera, "camBShape"),
        &addInput(map, "Button 5", kButtonInput, kRecord, ""),
    };
    for (OrraInputMap* input : inputs) {
        input->PreviousValue = 0;
        input->CurrentValue = input->Type == kAxisInput ? 1000 : 1;
    }

    std::thread captureServer([&m] { m.processControllerActions(); });
    captureServer.join();

    // What belongs to the Mediator changed at once; the host saw nothing yet.
    EXPECT_NEAR(offset()[0], 400 * kCentimetre, 1e-9);
    EXPECT_TRUE(m.controllers().playToggle());
    EXPECT_TRUE(standin::scripts().empty());
    EXPECT_FALSE(MAnimControl::isPlaying());
    EXPECT_EQ(MAnimControl::currentTime().value(), 30.0);
    EXPECT_EQ(cameraAttribute("focalLength"), 35.0);
    EXPECT_EQ(m.cameraName(), "vcamShape");
    // Focal length, rewind, FOV, camera, record.
    EXPECT_EQ(m.controllers().hostWork().pending(), 5u);

    m.runHostWork();
    standin::advance(0.0);  // the host's next idle time
    EXPECT_EQ(m.controllers().hostWork().pending(), 0u);
    EXPECT_NEAR(cameraAttribute("focalLength"), 35.0 + 400 * kCentimetre + 5.0, 1e-9);
    EXPECT_EQ(m.cameraName(), "camBShape");
    EXPECT_TRUE(m.controllers().take(PanelNotice::CameraChanged));
    EXPECT_TRUE(m.recordingKeys());
    EXPECT_EQ(m.take().startFrame, 10);  // rewound before recording started
    EXPECT_TRUE(MAnimControl::isPlaying());
    const std::vector<standin::ScriptRecord> scripts = standin::scripts();
    ASSERT_EQ(scriptTexts(), (std::vector<std::string>{"lookThru |camB|camBShape",
                                                       "play -forward true;", "flushUndo;"}));
    for (const standin::ScriptRecord& script : scripts) {
        SCOPED_TRACE(script.text);
        EXPECT_TRUE(script.succeeded);
        EXPECT_TRUE(script.displayEnabled);
        EXPECT_FALSE(script.undoEnabled);
        // The camera switch runs on the main thread as a whole; the others came by the idle queue.
        EXPECT_EQ(script.onIdle, script.text.rfind("lookThru", 0) != 0);
    }
    MAnimControl::stop();
}

TEST_F(ActionsTest, LinesLoggedOnAnotherThreadAppearWhenTheMainThreadCatchesUp) {
    std::thread worker([] { Mediator::log("[Mediator] from the capture server %d", 7); });
    worker.join();
    EXPECT_EQ(countOutput("from the capture server"), 0);
    mediator().runHostWork();
    EXPECT_EQ(countOutput("[Mediator] from the capture server 7"), 1);
}

}  // namespace
}  // namespace orra::actions_test
