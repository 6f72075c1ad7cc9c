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
    noteFirstTimestamp(frame, m.firstTimestamp);
    const RigidBodyData* body = findRigidBody(frame, settings_.rigidBodyId);
    if (body == nullptr) {
        return CapturePoseResult::RigidBodyMissing;
    }
    ChannelMotion motion;
    for (int k = 0; k < 3; ++k) {
        motion.translationSmoothers[k] = m.smoothers[k].get();
        motion.rotationSmoothers[k] = m.smoothers[3 + k].get();
    }
    motion.lastRotation = m.lastRotation;
    motion.unwrap = m.rotationUnwrap;
    motion.resetTranslation = &m.resetTranslationSmoothers;
    motion.resetRotation = &m.resetRotationSmoothers;
    const CapturePose pose =
        channelPoseFromBody(*body, positionFactor_, paddock_, settings_, motion);
    if (out != nullptr) {
        *out = pose;
    }
    return CapturePoseResult::Ready;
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
