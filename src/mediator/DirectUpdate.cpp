#include <maya/MDagPath.h>
#include <maya/MEulerRotation.h>
#include <maya/MFnCamera.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnTransform.h>
#include <maya/MObject.h>
#include <maya/MSpace.h>
#include <maya/MStatus.h>
#include <maya/MVector.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "mediator/Mediator.h"
#include "motion/SinglePrecision.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "pose/PoseRunner.h"
#include "vorlink/FrameLatency.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/QueuedFrame.h"

using namespace orra::pose;

// The direct update's end of the pose runner: the camera follows at most sampleRate times per
// second of frame numbers, and a take being recorded samples every pose. With latency
// compensation the camera is shown the pose predicted aheadMs on; the take keeps the measured
// one.
class Mediator::CameraSink : public PoseSink {
  public:
    CameraSink(Mediator& mediator, const TrackingSource& source, double framesPerUpdate,
               double aheadMs)
        : mediator_(mediator),
          source_(source),
          framesPerUpdate_(framesPerUpdate),
          aheadMs_(aheadMs),
          logUpdates_(mediator.settings_.verbose() && mediator.settings_.timing()),
          recording_(mediator.recordingKeys_) {}

    bool trackingSuspended() const override { return mediator_.liveMode_.trackingSuspended(); }

    void noteFrame(const QueuedFrame& frame, const PoseFrameNote& note) override {
        frame_ = &frame;
        note_ = note;
    }

    bool takePose(int32_t frameNumber, const Pose& pose) override {
        // A frame number going back (server restart, take restart) sets the camera at once.
        int32_t& last = mediator_.lastUpdateFrame_;
        const int64_t framesSinceUpdate =
            static_cast<int64_t>(frameNumber) - static_cast<int64_t>(last);
        const bool update =
            frameNumber < last || static_cast<double>(framesSinceUpdate) >= framesPerUpdate_;
        // Fed only while compensation is on: the fit costs more than the rest of a frame, and a
        // predictor switched on starts from the poses that follow (three are enough).
        if (aheadMs_ > 0.0) {
            mediator_.predictor_.add(note_.seconds, pose, note_.measured);
        }
        if (update) {
            last = frameNumber;
            if (aheadMs_ > 0.0) {
                mediator_.setCameraTransform(mediator_.predictor_.predict(aheadMs_));
            } else {
                mediator_.setCameraTransform(pose);
            }
            FrameLatency latency;
            if (frame_ != nullptr && source_.MeasureLatency(*frame_, &latency)) {
                mediator_.latency_.add(LatencyMonitor::now(), latency, frame_->receiveTime);
            }
            if (logUpdates_) {
                const double* p = pose.position;
                const double* a = pose.rotation;
                log("[Mediator] Update Camera "
                    "[MocapFrame:%d][X:%3.2f,Y:%3.2f,Z:%3.2f,XROT:%3.2f,YROT:%3.2f,ZROT:%3.2f",
                    frameNumber, p[0], p[1], p[2], a[0], a[1], a[2]);
            }
        }
        if (recording_) {
            mediator_.recordSample(frameNumber, pose);
        }
        return update;
    }

  private:
    Mediator& mediator_;
    const TrackingSource& source_;
    const double framesPerUpdate_;
    const double aheadMs_;
    const QueuedFrame* frame_ = nullptr;  // the frame of the pose handed on next
    PoseFrameNote note_;
    const bool logUpdates_;
    const bool recording_;
};

void Mediator::updateCameraDirect() {
    TrackingSource* source = tracking_.source();
    if (source == nullptr || !source->IsConnected()) {
        return;
    }
    const ServerSnapshot server = tracking_.snapshot();
    PoseRunInputs inputs;
    inputs.settings = settings_.pose();
    inputs.options = PoseRunOptions::camera();
    inputs.positionFactor = server.unitsToMillimeters * kMillimetresToCentimetres;
    inputs.paddock = isPaddock(server.application);
    inputs.frameRate = server.frameRate;
    inputs.cameraChosen = hasCamera();

    const double aheadMs = compensationAheadMs();
    if (!(aheadMs > 0.0)) {
        // Switched off: poses taken while it was on must not be extrapolated from later.
        predictor_.reset();
    }
    CameraSink sink(*this, *source, server.frameRate / usableSampleRate(inputs.settings), aheadMs);
    const DrainResult result = motion_.drain(source->GetFrameQueue(), inputs, sink);
    counts_.framesDrained += result.framesTaken;
    if (result.status == DrainStatus::UnlockFailed && settings_.verbose()) {
        log("[Mediator] [MayaMocapServer] Cannot unlock FrameQueue.");
    }
    if (result.posesApplied > 0) {
        logLatencyWhenDue();
    }
}

void Mediator::logLatencyWhenDue() {
    if (!settings_.verbose() || !settings_.timing()) {
        return;
    }
    const uint64_t now = LatencyMonitor::now();
    if (latency_.lineDue(now, 1.0)) {
        log("[Mediator] Latency %s, shown %.1f ms ahead",
            LatencyMonitor::describe(latency_.summary(now)).c_str(), compensationAheadMs());
    }
}

double Mediator::compensationAheadMs() const {
    const int32_t setting = settings_.latencyCompensation();
    if (setting == SessionSettings::kCompensationOff) {
        return 0.0;
    }
    if (setting != SessionSettings::kCompensationAuto) {
        return static_cast<double>(setting);
    }
    const LatencySummary measured = latency_.summary(LatencyMonitor::now());
    if (!measured.known) {
        return 0.0;
    }
    return std::min(measured.total.p50Ms + SessionSettings::kDisplayAllowanceMs,
                    static_cast<double>(SessionSettings::kMaxCompensationMs));
}

void Mediator::setCameraTransform(const Pose& pose) {
    const double* a = pose.rotation;
    const MEulerRotation rotation(roundToSingle(a[0] * kDegreesToRadians),
                                  roundToSingle(a[1] * kDegreesToRadians),
                                  roundToSingle(a[2] * kDegreesToRadians), MEulerRotation::kXYZ);
    MStatus status;
    MFnDagNode shapeFn(cameraPath_, &status);
    MObject transform;
    if (status) {
        transform = shapeFn.parent(0, &status);
    }
    MFnTransform transformFn;
    // A camera deleted behind our back leaves nothing to set; it is not an error to report on
    // every frame.
    if (status && transformFn.setObject(transform)) {
        transformFn.setTranslation(MVector(pose.position[0], pose.position[1], pose.position[2]),
                                   MSpace::kTransform);
        transformFn.setRotation(rotation);
        ++counts_.cameraUpdates;
    }
}

double Mediator::cameraFocalLength() const {
    MStatus status;
    MFnCamera cameraFn(cameraPath_, &status);
    const double focalLength = status ? cameraFn.focalLength(&status) : 0.0;
    return status ? focalLength : 0.0;
}

void Mediator::recordSample(int32_t frameNumber, const Pose& pose) {
    // A camera that no longer exists has no focal length; the sample keeps its place in the take
    // with 0.
    const double* p = pose.position;
    const double* a = pose.rotation;
    take_.samples.push_back(RecordedSample{frameNumber, p[0], p[1], p[2], a[0], a[1], a[2],
                                           cameraFocalLength(), pose.timecode,
                                           pose.timecodeSubframe});
}
