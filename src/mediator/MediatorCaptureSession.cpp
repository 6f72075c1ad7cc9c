#include "mediator/MediatorCaptureSession.h"

#include "mediator/Mediator.h"
#include "pose/PosePipeline.h"

using namespace orra::pose;

bool MediatorCaptureSession::stopRequested() const {
    return mediator_.stopCaptureServerRequested_;
}

bool MediatorCaptureSession::timingEnabled() const {
    return mediator_.settings().timing();
}

bool MediatorCaptureSession::hasCamera() const {
    return mediator_.hasCamera();
}

void MediatorCaptureSession::pollControllers() {
    mediator_.pollControllers();
}

void MediatorCaptureSession::processControllerActions() {
    mediator_.processControllerActions();
}

DrainResult MediatorCaptureSession::drainFrames(bool cameraChosen, PoseSink& sink) {
    TrackingSource* source = mediator_.tracking().source();
    if (source == nullptr) {
        return DrainResult{};
    }
    const ServerSnapshot server = mediator_.tracking().snapshot();
    PoseRunInputs inputs;
    inputs.settings = mediator_.settings().pose();
    inputs.options = PoseRunOptions::channels();
    inputs.positionFactor = server.unitsToMillimeters * kMillimetresToCentimetres;
    inputs.paddock = isPaddock(server.application);
    inputs.frameRate = server.frameRate;
    inputs.cameraChosen = cameraChosen;
    return mediator_.motion().drain(source->GetFrameQueue(), inputs, sink);
}

bool MediatorCaptureSession::trackingSuspended() const {
    return mediator_.liveMode().trackingSuspended();
}

AppliedPose MediatorCaptureSession::appliedPose() const {
    return mediator_.motion().appliedPose();
}
