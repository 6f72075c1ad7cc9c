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
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/VorlinkInterface.h"

using namespace orra::pose;

void Mediator::updateCameraDirect() {
    if (!trackingInterface || !trackingInterface->IsConnected()) {
        return;
    }
    const PoseSettings settings = poseSettings();
    const bool cameraSelected = hasCamera();
    const double positionFactor = unitsToMillimeters * kMillimetresToCentimetres;
    const bool paddock = isPaddock(hostApplication);
    CSmoothing* const translationSmoothers[3] = {smoothers[0].get(), smoothers[1].get(),
                                                 smoothers[2].get()};
    CSmoothing* const rotationSmoothers[3] = {smoothers[3].get(), smoothers[4].get(),
                                              smoothers[5].get()};

    FrameQueue& queue = trackingInterface->GetFrameQueue();
    // Held for the whole drain; released on every way out, so a failure half-way (the
    // callbacks catch it and carry on) cannot keep the receiving thread out for good.
    FrameQueueLock guard(queue);
    if (!guard.held()) {
        return;
    }
    if (!directFrame_) {
        directFrame_ = std::make_unique<MocapFrameOfData>();
    }
    MocapFrameOfData& frame = *directFrame_;

    while (queue.Pop(&frame)) {
        ++framesDrained;
        if (!cameraSelected) {
            continue;
        }
        noteFirstTimestamp(frame, firstTimestamp);
        const int32_t frameNumber = frameNumberOf(frame, firstTimestamp, frameRate, frameBase);

        const RigidBodyData* body = findRigidBody(frame, settings.rigidBodyId);
        if (body == nullptr) {
            // The rest of the queue waits for the next call: a body that is briefly
            // untracked usually reappears within a frame or two.
            break;
        }

        Pose pose = poseFromBody(*body, positionFactor, paddock);
        double* const p = pose.position;
        double* const a = pose.rotation;
        for (int k = 0; k < 3; ++k) {
            p[k] = roundToSingle(p[k]);
        }
        holdPosition(p, lastPosition);
        holdAndUnwrapRotation(a, lastRotation, rotationUnwrap);
        (void)smooth(translationSmoothers, p, nullptr, settings.smoothTranslation,
                     settings.translationSmoothing, resetTranslationSmoothers);
        (void)smooth(rotationSmoothers, a, rotationUnwrap, settings.smoothRotation,
                     settings.rotationSmoothing, resetRotationSmoothers);
        applyScale(p, settings);
        applyEnables(p, a, settings);
        applyOffset(p, settings);

        if (suspendTracking) {
            continue;
        }

        // The camera follows at most sampleRate times per second of frame numbers;
        // a frame number going back (server restart, take restart) sets it at once.
        const int64_t framesSinceUpdate =
            static_cast<int64_t>(frameNumber) - static_cast<int64_t>(lastUpdateFrame);
        if (frameNumber < lastUpdateFrame ||
            static_cast<double>(framesSinceUpdate) >= frameRate / usableSampleRate(settings)) {
            lastUpdateFrame = frameNumber;
            setCameraTransform(pose);
            if (verbose && timing) {
                log("[Mediator] Update Camera "
                    "[MocapFrame:%d][X:%3.2f,Y:%3.2f,Z:%3.2f,XROT:%3.2f,YROT:%3.2f,"
                    "ZROT:%3.2f",
                    frameNumber, p[0], p[1], p[2], a[0], a[1], a[2]);
            }
            for (int k = 0; k < 3; ++k) {
                appliedPose[k] = toSingle(p[k]);
                appliedPose[3 + k] = toSingle(a[k]);
            }
        }

        if (recordingKeys) {
            recordSample(frameNumber, pose);
        }
    }

    if (!guard.unlock() && verbose) {
        log("[Mediator] [MayaMocapServer] Cannot unlock FrameQueue.");
    }
}

void Mediator::setCameraTransform(const Pose& pose) {
    const double* a = pose.rotation;
    const MEulerRotation rotation(roundToSingle(a[0] * kDegreesToRadians),
                                  roundToSingle(a[1] * kDegreesToRadians),
                                  roundToSingle(a[2] * kDegreesToRadians), MEulerRotation::kXYZ);
    MStatus status;
    MFnDagNode shapeFn(cameraPath, &status);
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
        ++cameraUpdates;
    }
}

void Mediator::recordSample(int32_t frameNumber, const Pose& pose) {
    // A camera that no longer exists has no focal length; the sample keeps its place in the take
    // with 0.
    MStatus status;
    MFnCamera cameraFn(cameraPath, &status);
    double focalLength = status ? cameraFn.focalLength(&status) : 0.0;
    if (!status) {
        focalLength = 0.0;
    }
    const double* p = pose.position;
    const double* a = pose.rotation;
    recordedSamples.push_back(
        RecordedSample{frameNumber, p[0], p[1], p[2], a[0], a[1], a[2], focalLength});
}

std::array<double, 3> Mediator::getOffset() const {
    const PoseSettings settings = poseSettings();
    return {settings.offset[0], settings.offset[1], settings.offset[2]};
}

bool Mediator::hasCamera() const {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    return cameraName[0] != '\0';
}
