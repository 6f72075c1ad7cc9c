#include "mediator/Mediator.h"
#include "pose/PosePipeline.h"

int Mediator::connect(const std::string& serverAddress, const std::string& localAddress,
                      int connectionType) {
    // The capture-server thread reads the connection and what connecting sets; the panel stops
    // it before it reconnects unless the mocap-channel box was cleared while live.
    if (captureThread_.joinable()) {
        (void)stopCaptureServer();
    }
    if (!motion_.smoothersCreated()) {
        const PoseSettings settings = settings_.pose();
        motion_.createSmoothers(settings.translationSmoothing, settings.rotationSmoothing);
    }
    log("[Mediator] Connecting to Halcyra at %s from %s", serverAddress.c_str(),
        localAddress.c_str());

    const int result = tracking_.connect(serverAddress, localAddress, connectionType);
    if (result == TrackingConnection::kNoAnswer) {
        log("Unable to connect to Halcyra at %s", serverAddress.c_str());
        return 1;
    }
    if (result != 0) {
        log("No RBs defined in host");
        return 1;
    }
    // The last rigid body listed drives the camera until the operator picks another.
    const std::vector<std::string>& names = tracking_.rigidBodyNames();
    if (!names.empty()) {
        settings_.setRigidBodyId(tracking_.rigidBodyId(names.back()));
    }
    const ServerSnapshot server = tracking_.snapshot();
    settings_.setSampleRate(server.frameRate);
    settings_.setEulerOrder(orra::pose::isPaddock(server.application) ? 7 : 0);
    return 0;
}

int Mediator::disconnect() {
    // As connect: the capture-server thread must not be left reading a freed connection.
    if (captureThread_.joinable()) {
        (void)stopCaptureServer();
    }
    if (tracking_.source() == nullptr) {
        return 0;
    }
    tracking_.disconnect();
    settings_.setRigidBodyId(0);
    return 0;
}

bool Mediator::isConnected() const {
    return tracking_.isConnected();
}
