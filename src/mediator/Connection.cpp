#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "mediator/FixedText.h"
#include "mediator/Mediator.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/HostInfo.h"
#include "vorlink/VorlinkInterface.h"

namespace {

constexpr std::size_t kMaxRigidBodyNameLength = 255;
constexpr double kDefaultFrameRate = 100.0;
constexpr double kDefaultUnitsToMillimeters = 1.0;

// A fixed text field from the wire, up to its first zero or its end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N], std::size_t limit = N) {
    const std::size_t bound = limit < N ? limit : N;
    return std::string_view(field, strnlen(field, bound));
}

// Runs one queue operation under the queue's lock; skipped when the lock is
// busy, as every other user of the queue does.
template <typename Operation>
void underQueueLock(FrameQueue& queue, Operation operation) {
    FrameQueueLock guard(queue);
    if (guard.held()) {
        operation();
    }
}

bool isUsableRate(double value) {
    return std::isfinite(value) && value > 0.0;
}

}  // namespace

int Mediator::connect(const std::string& serverAddress, const std::string& localAddress,
                      int connectionType) {
    // The capture-server thread reads the connection and what connecting sets; the panel stops
    // it before it reconnects unless the mocap-channel box was cleared while live.
    if (captureThread.joinable()) {
        (void)stopCaptureServer();
    }
    if (!smoothersCreated) {
        const PoseSettings settings = poseSettings();
        for (int i = 0; i < kSmootherCount; ++i) {
            if (!smoothers[i]) {
                smoothers[i] = orra::pose::makePoseSmoother(i < 3 ? settings.translationSmoothing
                                                                  : settings.rotationSmoothing);
            }
        }
        resetTranslationSmoothers = true;
        resetRotationSmoothers = true;
        smoothersCreated = true;
    }

    log("[Mediator] Connecting to Halcyra at %s from %s", serverAddress.c_str(),
        localAddress.c_str());

    if (!trackingInterface) {
        trackingInterface = std::make_unique<VorlinkInterface>(connectionType);
    } else if (trackingInterface->IsConnected()) {
        // The interface keeps the connection type it was made with; disconnect()
        // drops it.
        trackingInterface->Uninit();
    }

    HostInfo hostInfo;
    if (!trackingInterface->Init(localAddress.c_str(), serverAddress.c_str(), &hostInfo) ||
        !hostInfo.hostPresent) {
        log("Unable to connect to Halcyra at %s", serverAddress.c_str());
        trackingInterface->Uninit();
        return 1;
    }

    trackingInterface->Log(1, "Getting Data Descriptions...");
    if (refreshRigidBodies() == 0) {
        log("No RBs defined in host");
        trackingInterface->Uninit();
        return 1;
    }
    // The last rigid body listed drives the camera until the operator picks
    // another.
    if (!rigidBodyNames.empty()) {
        setRigidBodyId(rigidBodyIds[rigidBodyNames.back()]);
    }

    // Frames that arrived while the lists were read predate the session.
    flushFrameQueue();

    // An answer of 0, a negative or a non-number would stop the camera's rate
    // limit and the controller polls for good; such an answer counts as no
    // answer.
    bool answered = false;
    const double rate = trackingInterface->RequestFrameRate(&answered);
    frameRate = answered && isUsableRate(rate) ? rate : kDefaultFrameRate;
    setSampleRate(frameRate);

    answered = false;
    const double units = trackingInterface->RequestUnitsToMillimeters(&answered);
    unitsToMillimeters = answered && isUsableRate(units) ? units : kDefaultUnitsToMillimeters;

    const std::string_view application = fieldText(hostInfo.hostApp);
    eulerOrder = orra::pose::isPaddock(application) ? 7 : 0;
    orra::mediator::copyText(hostApplication, application);
    return 0;
}

int Mediator::disconnect() {
    // As connect: the capture-server thread must not be left reading a freed connection.
    if (captureThread.joinable()) {
        (void)stopCaptureServer();
    }
    if (!trackingInterface) {
        return 0;
    }
    trackingInterface->Uninit();
    trackingInterface.reset();
    rigidBodyNames.clear();
    rigidBodyIds.clear();
    setRigidBodyId(0);
    return 0;
}

bool Mediator::isConnected() const {
    return trackingInterface && trackingInterface->IsConnected();
}

int Mediator::refreshRigidBodies() {
    if (!trackingInterface) {
        return 0;
    }
    rigidBodyNames.clear();
    rigidBodyIds.clear();
    DataDescriptions* descriptions = nullptr;
    const int32_t count = trackingInterface->GetDataDescriptions(&descriptions);
    if (count <= 0 || descriptions == nullptr) {
        return 0;
    }
    const int32_t entries = std::min({count, descriptions->count, kMaxDataDescriptions});
    for (int32_t i = 0; i < entries; ++i) {
        const DataDescription& description = descriptions->descriptions[i];
        if (description.type != Descriptor_RigidBody || description.rigidBody == nullptr) {
            continue;
        }
        const std::string name(fieldText(description.rigidBody->name, kMaxRigidBodyNameLength));
        rigidBodyNames.push_back(name);
        // A name listed twice keeps the id of its last listing.
        rigidBodyIds[name] = description.rigidBody->id;
    }
    return static_cast<int>(rigidBodyNames.size());
}

void Mediator::flushFrameQueue() {
    if (!trackingInterface) {
        return;
    }
    // Paused first, so the receiving thread cannot refill the queue between the
    // clear and the first frame the caller wants.
    FrameQueue& queue = trackingInterface->GetFrameQueue();
    underQueueLock(queue, [&] { queue.SetPaused(true); });
    underQueueLock(queue, [&] { queue.Clear(); });
    underQueueLock(queue, [&] { queue.SetPaused(false); });
}
