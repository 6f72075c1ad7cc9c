/*
 * Adapts the Mediator to the capture server's session interface, mostly by forwarding to its
 * settings, controllers, tracking and motion runner. drainFrames builds the pose inputs from the
 * tracking server's snapshot and hands the source's frame queue to the motion runner. shownPose
 * and poseStored rely on the aheadMs_ and source_ that drainFrames sets, and source_ is null again
 * once the drain returns. Take samples are cleared and appended under the Mediator's take mutex.
 */
#include "mediator/MediatorCaptureSession.h"

#include "mediator/Mediator.h"
#include "pose/PosePipeline.h"
#include "vorlink/FrameLatency.h"
#include "vorlink/QueuedFrame.h"
#include "vorlink/TrackingSource.h"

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

// Returns an empty result when no tracking source is attached. The position factor turns server
// units into centimetres: the units-to-millimetres factor times the millimetre-to-centimetre
// constant. Latency is logged only when at least one pose was applied.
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
    source_ = source;
    aheadMs_ = mediator_.compensationAheadMs();
    if (!(aheadMs_ > 0.0)) {
        // Switched off: poses taken while it was on must not be extrapolated from later.
        mediator_.predictor_.reset();
    }
    const DrainResult result = mediator_.motion().drain(source->GetFrameQueue(), inputs, sink);
    source_ = nullptr;
    if (result.posesApplied > 0) {
        mediator_.logLatencyWhenDue();
    }
    return result;
}

// With compensation on, the measured pose joins the predictor's history and the shown pose is
// predicted aheadMs_ ahead. With it off, the measured pose is shown unchanged.
Pose MediatorCaptureSession::shownPose(const PoseFrameNote& note, const Pose& measured) {
    if (!(aheadMs_ > 0.0)) {
        return measured;
    }
    mediator_.predictor_.add(note.seconds, measured, note.measured);
    return mediator_.predictor_.predict(aheadMs_);
}

// Latency is recorded only while a drain has set source_ and the source can measure this frame.
void MediatorCaptureSession::poseStored(const QueuedFrame& frame) {
    FrameLatency latency;
    if (source_ != nullptr && source_->MeasureLatency(frame, &latency)) {
        mediator_.latency_.add(LatencyMonitor::now(), latency, frame.receiveTime);
    }
}

// Uses the same mutex as takeSampled, so clearing the samples and setting the rate cannot
// interleave with an append.
void MediatorCaptureSession::takeStarted(double rate) {
    std::lock_guard<std::mutex> lock(mediator_.deviceTakeMutex_);
    mediator_.deviceTakeSamples_.clear();
    mediator_.deviceTakeRate_ = rate;
}

// The sample is filled in before the lock is taken, so the lock covers only the append.
void MediatorCaptureSession::takeSampled(const AppliedPose& sample) {
    RecordedSample recorded;
    recorded.mocapFrame = sample.frameNumber;
    recorded.x = sample.positionCm[0];
    recorded.y = sample.positionCm[1];
    recorded.z = sample.positionCm[2];
    recorded.rx = sample.rotationDegrees[0];
    recorded.ry = sample.rotationDegrees[1];
    recorded.rz = sample.rotationDegrees[2];
    recorded.timecode = sample.timecode;
    recorded.timecodeSubframe = sample.timecodeSubframe;
    std::lock_guard<std::mutex> lock(mediator_.deviceTakeMutex_);
    mediator_.deviceTakeSamples_.push_back(recorded);
}

bool MediatorCaptureSession::trackingSuspended() const {
    return mediator_.liveMode().trackingSuspended();
}

AppliedPose MediatorCaptureSession::appliedPose() const {
    return mediator_.motion().appliedPose();
}
