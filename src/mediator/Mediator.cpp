#include "mediator/Mediator.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "capture/CaptureServerNames.h"
#include "mediator/MainThreadQueue.h"

namespace {

// Lines logged off the main thread, where the host's output may not be written.
orra::mediator::MainThreadQueue& offThreadLines() {
    static orra::mediator::MainThreadQueue lines;
    return lines;
}

}  // namespace

Mediator::Mediator(orra::platform::SettingsStore store, TrackingConnection::SourceFactory source)
    : settingsStore_(std::move(store)),
      settings_(motion_),
      tracking_(std::move(source)),
      liveMode_(*this),
      controllers_(*this),
      captureNames_(std::make_unique<CaptureServerNames>()) {
    loadSettings();
}

Mediator::~Mediator() {
    saveSettings();
    // A capture-server thread still running at unload would call into freed state (and a
    // joinable std::thread terminates the process when destroyed): stop it and wait for it.
    if (captureThread_.joinable()) {
        stopCaptureServerRequested_ = true;
        captureThread_.join();
    }
    // A connection left open would keep the client's threads running into an unloaded library.
    tracking_.disconnect();
}

void Mediator::log(const char* format, ...) {
    char line[kLogBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer line to fit the buffer and always terminates it.
    const int written = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    if (!orra::mediator::MainThreadQueue::onMainThread()) {
        (void)offThreadLines().post(
            [text = std::string(line)] { MGlobal::displayInfo(MString(text.c_str())); });
        return;
    }
    MGlobal::displayInfo(MString(line));
}

void Mediator::runHostWork() {
    (void)offThreadLines().runPending();
    const std::size_t dropped = controllers_.hostWork().runPending();
    if (dropped > 0) {
        log("[Mediator] %zu host operations of controller actions were dropped: the host did not "
            "call back in time.",
            dropped);
    }
    // A start of the capture server under way finishes here once it listens.
    (void)liveMode_.advance();
}

double Mediator::usableSampleRate() const {
    return usableSampleRate(settings_.pose());
}

double Mediator::usableSampleRate(const PoseSettings& settings) const {
    if (std::isfinite(settings.sampleRate) && settings.sampleRate > 0.0) {
        return settings.sampleRate;
    }
    // The snapshot holds a usable rate: the connection replaces an unusable answer.
    return tracking_.snapshot().frameRate;
}
