#include "mediator/MediatorCaptureSession.h"

#include "mediator/Mediator.h"
#include "motion/SinglePrecision.h"
#include "pose/PosePipeline.h"
#include "vorlink/VorlinkInterface.h"

using namespace orra::pose;

namespace {

// The channels carry single-precision values, and the capture side has always reduced each stage's
// result to one before the next stage reads it.
void roundAll(double values[3]) {
    for (int k = 0; k < 3; ++k) {
        values[k] = roundToSingle(values[k]);
    }
}

}  // namespace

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
    CSmoothing* const translationSmoothers[3] = {m.smoothers[0].get(), m.smoothers[1].get(),
                                                 m.smoothers[2].get()};
    CSmoothing* const rotationSmoothers[3] = {m.smoothers[3].get(), m.smoothers[4].get(),
                                              m.smoothers[5].get()};

    // The channels have no position hold: the direct mode's is its own.
    Pose pose = poseFromBody(*body, positionFactor_, paddock_);
    double* const p = pose.position;
    double* const a = pose.rotation;
    roundAll(p);
    roundAll(a);
    holdAndUnwrapRotation(a, m.lastRotation, m.rotationUnwrap);
    CapturePose result;
    result.translationSmoothersReset =
        smooth(translationSmoothers, p, nullptr, settings_.smoothTranslation,
               settings_.translationSmoothing, m.resetTranslationSmoothers);
    roundAll(p);
    result.rotationSmoothersReset =
        smooth(rotationSmoothers, a, m.rotationUnwrap, settings_.smoothRotation,
               settings_.rotationSmoothing, m.resetRotationSmoothers);
    roundAll(a);
    applyScale(p, settings_);
    roundAll(p);
    applyEnables(p, a, settings_);
    applyOffset(p, settings_);
    for (int k = 0; k < 3; ++k) {
        result.position[k] = toSingle(p[k]);
        result.rotation[k] = toSingle(a[k]);
    }
    if (out != nullptr) {
        *out = result;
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
