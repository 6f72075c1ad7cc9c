#include "mediator/Mediator.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "capture/CaptureServerNames.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "mediator/MainThreadQueue.h"
#include "motion/Smoothing.h"
#include "vorlink/VorlinkInterface.h"

namespace {

// Lines logged off the main thread, where the host's output may not be written.
orra::mediator::MainThreadQueue& offThreadLines() {
    static orra::mediator::MainThreadQueue lines;
    return lines;
}

}  // namespace

Mediator::Mediator(orra::platform::SettingsStore store) : settingsStore_(std::move(store)) {
    // Containers start empty, the tracking interface absent, and the plain settings at their
    // member defaults; what remains is made in the documented order.
    captureServer = std::make_unique<CaptureServerNames>();
    controllers = std::make_unique<ControllerSet>();
    controllers->SetReporter([](const std::string& line) { log("[Mediator] %s", line.c_str()); });
    profile = std::make_unique<ControllerProfile>();
    loadSettings();
    cameraChangedByController = false;
    profileParamsChanged = false;
    profileActionsChanged = false;
    transformChanged = false;
}

Mediator::~Mediator() {
    saveSettings();
    // A capture-server thread still running at unload would call into freed state (and a
    // joinable std::thread terminates the process when destroyed): stop it and wait for it.
    if (captureThread.joinable()) {
        stopCaptureServerRequested = true;
        captureThread.join();
    }
    // A connection left open would keep the client's threads running into an unloaded library.
    if (trackingInterface) {
        trackingInterface->Uninit();
        trackingInterface.reset();
    }
    for (auto& smoother : smoothers) {
        smoother.reset();
    }
    profile.reset();
    controllers.reset();
    rigidBodyNames.clear();
    rigidBodyIds.clear();
    cameraNames.clear();
    cameraIndices.clear();
    recordedSamples.clear();
    cameraPath = MDagPath();
    captureServer.reset();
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
    const std::size_t dropped = hostWork.runPending();
    if (dropped > 0) {
        log("[Mediator] %zu host operations of controller actions were dropped: the host did not "
            "call back in time.",
            dropped);
    }
}

PoseSettings Mediator::poseSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return settings_;
}

void Mediator::setRigidBodyId(int32_t id) {
    editPoseSettings([id](PoseSettings& s) { s.rigidBodyId = id; });
}

void Mediator::setPositionEnabled(int axis, bool enabled) {
    editPoseSettings([axis, enabled](PoseSettings& s) {
        bool* const flags[3] = {&s.enableX, &s.enableY, &s.enableZ};
        if (axis >= 0 && axis < 3) {
            *flags[axis] = enabled;
        }
    });
}

void Mediator::setRotationEnabled(int axis, bool enabled) {
    editPoseSettings([axis, enabled](PoseSettings& s) {
        bool* const flags[3] = {&s.enableYaw, &s.enablePitch, &s.enableRoll};
        if (axis >= 0 && axis < 3) {
            *flags[axis] = enabled;
        }
    });
}

void Mediator::setOffset(int axis, double value) {
    editPoseSettings([axis, value](PoseSettings& s) {
        if (axis >= 0 && axis < 3) {
            s.offset[axis] = value;
        }
    });
}

void Mediator::setOffset(double x, double y, double z) {
    editPoseSettings([x, y, z](PoseSettings& s) {
        s.offset[0] = x;
        s.offset[1] = y;
        s.offset[2] = z;
    });
}

void Mediator::addToOffset(const double delta[3]) {
    editPoseSettings([delta](PoseSettings& s) {
        for (int k = 0; k < 3; ++k) {
            s.offset[k] += delta[k];
        }
    });
}

void Mediator::setSmoothTranslation(bool on) {
    editPoseSettings([on](PoseSettings& s) { s.smoothTranslation = on; });
}

void Mediator::setSmoothRotation(bool on) {
    editPoseSettings([on](PoseSettings& s) { s.smoothRotation = on; });
}

void Mediator::setSampleRate(double hz) {
    editPoseSettings([hz](PoseSettings& s) { s.sampleRate = hz; });
}

ActionSettings Mediator::actionSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return actionSettings_;
}

void Mediator::setOffsetTranslationMode(int32_t mode) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    actionSettings_.offsetTranslationMode = mode;
}

void Mediator::setScaleUpdatesOffset(bool on) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    actionSettings_.scaleUpdatesOffset = on;
}

void Mediator::setDeadZone(int32_t axisUnits) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    actionSettings_.deadZone = axisUnits;
}

void Mediator::setAxisRange(int32_t range) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    actionSettings_.axisRange = range;
}

double Mediator::usableSampleRate() const {
    return usableSampleRate(poseSettings());
}

double Mediator::usableSampleRate(const PoseSettings& settings) const {
    if (std::isfinite(settings.sampleRate) && settings.sampleRate > 0.0) {
        return settings.sampleRate;
    }
    if (std::isfinite(frameRate) && frameRate > 0.0) {
        return frameRate;
    }
    return 100.0;
}
