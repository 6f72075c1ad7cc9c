#include <maya/MDagPath.h>
#include <maya/MEulerRotation.h>
#include <maya/MFnCamera.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnTransform.h>
#include <maya/MObject.h>
#include <maya/MSpace.h>
#include <maya/MStatus.h>
#include <maya/MVector.h>

#include <cstdint>
#include <memory>

#include "mediator/Mediator.h"
#include "motion/SinglePrecision.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "pose/PoseRunner.h"
#include "vorlink/FrameQueue.h"

using namespace orra::pose;

// The direct update's end of the pose runner: the camera follows at most sampleRate times per
// second of frame numbers, and a take being recorded samples every pose.
class Mediator::CameraSink : public PoseSink {
  public:
    CameraSink(Mediator& mediator, double framesPerUpdate)
        : mediator_(mediator),
          framesPerUpdate_(framesPerUpdate),
          logUpdates_(mediator.settings_.verbose() && mediator.settings_.timing()),
          recording_(mediator.recordingKeys_) {}

    bool trackingSuspended() const override { return mediator_.liveMode_.trackingSuspended(); }

    bool takePose(int32_t frameNumber, const Pose& pose) override {
        // A frame number going back (server restart, take restart) sets the camera at once.
        int32_t& last = mediator_.lastUpdateFrame_;
        const int64_t framesSinceUpdate =
            static_cast<int64_t>(frameNumber) - static_cast<int64_t>(last);
        const bool update =
            frameNumber < last || static_cast<double>(framesSinceUpdate) >= framesPerUpdate_;
        if (update) {
            last = frameNumber;
            mediator_.setCameraTransform(pose);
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
    const double framesPerUpdate_;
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

    CameraSink sink(*this, server.frameRate / usableSampleRate(inputs.settings));
    const DrainResult result = motion_.drain(source->GetFrameQueue(), inputs, sink);
    counts_.framesDrained += result.framesTaken;
    if (result.status == DrainStatus::UnlockFailed && settings_.verbose()) {
        log("[Mediator] [MayaMocapServer] Cannot unlock FrameQueue.");
    }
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

void Mediator::recordSample(int32_t frameNumber, const Pose& pose) {
    // A camera that no longer exists has no focal length; the sample keeps its place in the take
    // with 0.
    MStatus status;
    MFnCamera cameraFn(cameraPath_, &status);
    double focalLength = status ? cameraFn.focalLength(&status) : 0.0;
    if (!status) {
        focalLength = 0.0;
    }
    const double* p = pose.position;
    const double* a = pose.rotation;
    take_.samples.push_back(RecordedSample{frameNumber, p[0], p[1], p[2], a[0], a[1], a[2],
                                           focalLength, pose.timecode, pose.timecodeSubframe});
}
