#include "mediator/MediatorCaptureSession.h"

#include "mediator/Mediator.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "vorlink/VorlinkInterface.h"

using namespace orra::pose;

bool MediatorCaptureSession::stopRequested() const {
    return mediator_.stopCaptureServerRequested;
}

bool MediatorCaptureSession::timingEnabled() const {
    return mediator_.timing;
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

void MediatorCaptureSession::beginFrameRun() {
    settings_ = mediator_.poseSettings();
    positionFactor_ = mediator_.unitsToMillimeters * kMillimetresToCentimetres;
    paddock_ = isPaddock(mediator_.hostApplication);
}

FrameQueue* MediatorCaptureSession::frameQueue() {
    return mediator_.trackingInterface ? &mediator_.trackingInterface->GetFrameQueue() : nullptr;
}

CapturePoseResult MediatorCaptureSession::poseFromFrame(const MocapFrameOfData& frame,
                                                        CapturePose* out) {
    Mediator& m = mediator_;
    const ChannelMotion motion =
        linkChannelMotion(m.smoothers, m.lastRotation, m.rotationUnwrap,
                          m.resetTranslationSmoothers, m.resetRotationSmoothers);
    return channelPoseFromFrame(frame, m.firstTimestamp, positionFactor_, paddock_, settings_,
                                motion, out)
               ? CapturePoseResult::Ready
               : CapturePoseResult::RigidBodyMissing;
}

bool MediatorCaptureSession::trackingSuspended() const {
    return mediator_.suspendTracking;
}

void MediatorCaptureSession::appliedPose(float pose[6]) const {
    for (int k = 0; k < 6; ++k) {
        pose[k] = mediator_.appliedPose[k];
    }
}

void MediatorCaptureSession::setAppliedPose(const float pose[6]) {
    for (int k = 0; k < 6; ++k) {
        mediator_.appliedPose[k] = pose[k];
    }
}
