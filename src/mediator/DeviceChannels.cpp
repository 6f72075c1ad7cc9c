#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "capture/CaptureServerNames.h"
#include "capture/MayaMocapServer.h"
#include "mediator/CameraSearch.h"
#include "mediator/Mediator.h"
#include "mediator/MediatorCaptureSession.h"
#include "platform/net/ThreadControl.h"

namespace {

// Device channel to transform attribute, in the order they are attached.
constexpr const char* kChannelPairs[6][2] = {
    {"PosX", "translateX"}, {"PosY", "translateY"}, {"PosZ", "translateZ"},
    {"RotX", "rotateX"},    {"RotY", "rotateY"},    {"RotZ", "rotateZ"},
};

// Longest wait for the endpoint to listen before the host is told to connect. The host's define
// fails on a server that is not listening yet, so this waits for the listening signal rather than
// a fixed time; a thread that ends first (its endpoint could not open) ends the wait too.
constexpr auto kListenWait = std::chrono::seconds(5);

void runScript(const std::string& script) {
    // Results are not examined: a failing script reports itself in the host's output.
    (void)MGlobal::executeCommand(MString(script.c_str()), true, false);
}

// The full path of the transform above the first camera shape named name (breadth-first).
// 0 with *found false when no camera has that name; 1 when its transform cannot be opened.
int findCameraTransform(const std::string& name, bool* found, std::string* transformPath) {
    *found = false;
    MDagPath shapePath;
    orra::mediator::forEachCamera([&](const MDagPath& path, const std::string& nodeName) {
        if (nodeName != name) {
            return true;
        }
        shapePath = path;
        *found = true;
        return false;
    });
    if (!*found) {
        return 0;
    }
    MStatus status;
    const MObject transform = shapePath.transform(&status);
    if (!status) {
        return 1;
    }
    MFnDagNode node(transform, &status);
    if (!status) {
        return 1;
    }
    // Scripts name the transform by its full path: a short name shared by nodes in different
    // groups is ambiguous, and the host refuses it.
    const std::string shape = shapePath.fullPathName().asChar();
    const std::size_t bar = shape.rfind('|');
    if (bar == std::string::npos || bar == 0) {
        *transformPath = std::string("|") + node.name().asChar();
    } else {
        *transformPath = shape.substr(0, bar);
    }
    return 0;
}

// The transform whose channels attach or detach for camera: 0 with *transformPath set, 1 when
// there is no such camera (nothing to do), -1 when the search failed.
int channelTransform(const std::string& camera, std::string* transformPath) {
    if (camera.empty()) {
        return 1;
    }
    bool found = false;
    if (findCameraTransform(camera, &found, transformPath) != 0) {
        return -1;
    }
    return found ? 0 : 1;
}

}  // namespace

// What the starting thread and the capture-server thread share until the endpoint listens.
struct Mediator::ListenSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool settled = false;    // guarded by mutex: listening, or the run ended without listening
    bool listening = false;  // guarded by mutex

    void settle(bool endpointOpen) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!settled) {
                listening = endpointOpen;
            }
            settled = true;
        }
        changed.notify_all();
    }
};

int Mediator::attachCameraChannels(const std::string& name) {
    std::string transform;
    const int found = channelTransform(name.empty() ? cameraName_ : name, &transform);
    if (found != 0) {
        return found < 0 ? 1 : 0;
    }
    for (const auto& pair : kChannelPairs) {
        runScript(std::string("attachDeviceAttr -d \"") + captureNames_->deviceName + "\" -ax \"" +
                  pair[0] + "\" \"" + transform + "." + pair[1] + "\";");
    }
    return 0;
}

int Mediator::detachCameraChannels(const std::string& name) {
    std::string transform;
    const int found = channelTransform(name.empty() ? cameraName_ : name, &transform);
    if (found != 0) {
        return found < 0 ? 1 : 0;
    }
    runScript(std::string("detachDeviceAttr -d \"") + captureNames_->deviceName + "\";");
    return 0;
}

int Mediator::beginCaptureServer() {
    if (captureThread_.joinable()) {
        return 0;
    }
    stopCaptureServerRequested_ = false;
    auto signal = std::make_shared<ListenSignal>();
    try {
        captureThread_ = std::thread([this, signal] {
            // Refused without privileges, which is fine.
            (void)orra::platform::SetCurrentThreadPriority(
                orra::platform::kHighestNormalThreadPriority);
            MediatorCaptureSession session(*this);
            MayaMocapServerOptions options;
            options.onListening = [signal](int) { signal->settle(true); };
            MayaMocapServer server(session, *captureNames_, CaptureServerState::process(), options);
            (void)server.run();
            signal->settle(false);
        });
    } catch (const std::system_error&) {
        log("[Mediator] Unable to create Mocap server thread.");
        return 1;
    }
    (void)pthread_setname_np(captureThread_.native_handle(), "OrraCapture");
    listenSignal_ = std::move(signal);
    startBegan_ = std::chrono::steady_clock::now();
    return 0;
}

Mediator::CaptureStart Mediator::captureServerStart() {
    if (!listenSignal_) {
        return captureThread_.joinable() ? CaptureStart::Listening : CaptureStart::Failed;
    }
    bool settled = false;
    bool listening = false;
    {
        std::lock_guard<std::mutex> lock(listenSignal_->mutex);
        settled = listenSignal_->settled;
        listening = listenSignal_->listening;
    }
    if (!settled && std::chrono::steady_clock::now() - startBegan_ < kListenWait) {
        return CaptureStart::Pending;
    }
    listenSignal_.reset();
    if (settled && !listening) {
        // The thread has reported why, and has ended; telling the host to connect would only add
        // its refusal.
        captureThread_.join();
        log("[Mediator] Mocap server could not open its endpoint.");
        return CaptureStart::Failed;
    }
    defineDataServer();
    return CaptureStart::Listening;
}

void Mediator::defineDataServer() {
    runScript(std::string("string $deviceName=\"") + captureNames_->deviceName + "\";");
    runScript(std::string("string $serverName=\"") + captureNames_->serverName + "\";");
    runScript("defineDataServer -s $serverName -d $deviceName;");
    log("[Mediator] Connection to MST socket succeeded.");
}

int Mediator::startCaptureServer() {
    if (captureThread_.joinable() && !listenSignal_) {
        return 0;
    }
    if (beginCaptureServer() != 0) {
        return 1;
    }
    {
        std::unique_lock<std::mutex> lock(listenSignal_->mutex);
        (void)listenSignal_->changed.wait_for(lock, kListenWait,
                                              [&] { return listenSignal_->settled; });
    }
    startBegan_ -= kListenWait;  // whatever the signal says now is final
    return captureServerStart() == CaptureStart::Listening ? 0 : 1;
}

int Mediator::stopCaptureServer() {
    runScript(std::string("string $deviceName=\"") + captureNames_->deviceName + "\";");
    runScript("defineDataServer -undefine -d $deviceName;");
    runScript("flushUndo;");
    // Undefining the device ends its recording in the host.
    recordingDevice_ = false;
    log("[Mediator] Stopping Mocap server thread.");
    stopCaptureServerRequested_ = true;
    listenSignal_.reset();
    if (!captureThread_.joinable()) {
        // Never started (or already stopped): nothing to wait for.
        log("[Mediator] Mocap server thread stopped.");
        return 0;
    }
    try {
        captureThread_.join();
        log("[Mediator] Mocap server thread stopped.");
    } catch (const std::system_error&) {
        log("[Mediator] Error stopping Mocap server thread.");
        captureThread_.detach();
    }
    return 0;
}
