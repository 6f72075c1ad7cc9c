#include "plugin/HostCallbacks.h"

#include <maya/MAnimControl.h>
#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "mediator/Mediator.h"

namespace {

using Clock = std::chrono::steady_clock;

// One stamp for both callbacks, so a timing line measures the gap to whichever
// ran last. Read and written only while timing is set; main thread only.
Clock::time_point timingStamp = Clock::now();

void showTimingLine(const char* format) {
    const Clock::time_point now = Clock::now();
    const double msecs = std::chrono::duration<double, std::milli>(now - timingStamp).count();
    char line[128];
    std::snprintf(line, sizeof line, format, msecs);
    MGlobal::displayInfo(line);
    timingStamp = Clock::now();
}

void timerStep(Mediator& m, float elapsedSeconds) {
    // Host operations of actions run on the capture-server thread come here, even while the
    // callbacks stand idle for the device channels.
    m.runHostWork();
    if (m.settings().timing()) {
        showTimingLine("[TimerCB][msecs since last TimerCB(): %3.2f]");
    }
    // While the capture server runs, its thread serves the controllers and owns the motion state
    // (also when it was left running after the mocap-channel box was cleared): the callbacks stay
    // idle until it stops. Otherwise they serve the controllers in both live modes, so that a
    // controller can go live through the device channels too.
    if (m.captureServerRunning() || MAnimControl::isPlaying()) {
        return;
    }
    m.controllers().pollElapsed() += elapsedSeconds;
    // Controllers are polled at most sampleRate times a second; the camera
    // follows on every tick.
    if (m.controllers().pollElapsed() > 1.0 / m.usableSampleRate()) {
        m.pollControllers();
        if (m.hasCamera()) {
            m.processControllerActions();
        }
        if (m.settings().timing()) {
            Mediator::log("[TimerCB][Polled Controller][ElapsedSecs:%3.2f]",
                          m.controllers().pollElapsed());
        }
        m.controllers().pollElapsed() = 0.0;
    }
    if (m.liveMode().isLive() && !m.liveMode().usesMocapChannels()) {
        m.updateCameraDirect();
    }
}

void eventStep(Mediator& m) {
    m.runHostWork();
    if (m.settings().timing()) {
        showTimingLine("[EventCB][msecs since last Event CB(): %3.2f]");
    }
    if (m.captureServerRunning() || !MAnimControl::isPlaying()) {
        return;
    }
    // During playback every time change polls: the scene rate already paces these
    // calls.
    if (m.hasCamera()) {
        m.pollControllers();
        m.processControllerActions();
    }
    if (m.liveMode().isLive() && !m.liveMode().usesMocapChannels()) {
        m.updateCameraDirect();
    }
}

// The host has no way to receive an exception from a callback; report it and
// carry on.
template <typename Step>
void guarded(const char* name, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        MGlobal::displayError(MString(name) + ": " + e.what());
    } catch (...) {
        MGlobal::displayError(MString(name) + ": unknown failure");
    }
}

}  // namespace

void TimerCB(float elapsedSeconds, float /*lastTime*/, void* /*clientData*/) {
    guarded("TimerCB", [&] { timerStep(Mediator::instance(), elapsedSeconds); });
}

void EventCB(void* /*clientData*/) {
    guarded("EventCB", [] { eventStep(Mediator::instance()); });
}
