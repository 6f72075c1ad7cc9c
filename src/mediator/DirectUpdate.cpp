#include <maya/MDagPath.h>
#include <maya/MEulerRotation.h>
#include <maya/MFnCamera.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnTransform.h>
#include <maya/MObject.h>
#include <maya/MSpace.h>
#include <maya/MStatus.h>
#include <maya/MVector.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mediator/Mediator.h"
#include "motion/EulerAngles.h"
#include "motion/SinglePrecision.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/VorlinkInterface.h"

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Server units to millimetres, then to centimetres; the tenth has always been a
// float constant.
constexpr double kMillimetresToCentimetres = static_cast<double>(0.1f);

// This server application streams a right-handed frame with its own rotation
// convention.
bool isPaddock(const char* hostApplication) {
    return std::strcmp(hostApplication, "Paddock") == 0;
}

// Frame numbers derived from server timestamps: a timestamp from the wire can
// put the product anywhere, and converting a double outside int32 is undefined,
// so it saturates.
int32_t saturatingFrameNumber(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

bool allFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

const RigidBodyData* findRigidBody(const MocapFrameOfData& frame, int32_t id) {
    const int32_t count = frame.rigidBodyCount < 0                 ? 0
                          : frame.rigidBodyCount > kMaxRigidBodies ? kMaxRigidBodies
                                                                   : frame.rigidBodyCount;
    for (int32_t i = 0; i < count; ++i) {
        if (frame.rigidBodies[i].id == id) {
            return &frame.rigidBodies[i];
        }
    }
    return nullptr;
}

}  // namespace

void Mediator::updateCameraDirect() {
    if (!trackingInterface || !trackingInterface->IsConnected()) {
        return;
    }
    const bool cameraSelected = hasCamera();
    const double positionFactor = unitsToMillimeters * kMillimetresToCentimetres;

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
    const bool paddock = isPaddock(hostApplication);

    while (queue.Pop(&frame)) {
        ++framesDrained;
        if (!cameraSelected) {
            continue;
        }

        int32_t frameNumber = frame.frameNumber;
        if (frameNumber < 0) {
            // Servers that send no frame numbers: count frames from the first
            // timestamp seen.
            // A timestamp that is not a finite float would be the origin for good and freeze
            // every later frame number; the first usable one is taken instead.
            if (firstTimestamp == 0.0f && std::isfinite(toSingle(frame.timestamp))) {
                firstTimestamp = toSingle(frame.timestamp);
            }
            frameNumber = saturatingFrameNumber(
                (frame.timestamp - static_cast<double>(firstTimestamp)) * frameRate +
                static_cast<double>(frameBase));
        }

        const RigidBodyData* body = findRigidBody(frame, rigidBodyId);
        if (body == nullptr) {
            // The rest of the queue waits for the next call: a body that is briefly
            // untracked usually reappears within a frame or two.
            break;
        }

        double x = roundToSingle(body->x * positionFactor);
        double y = roundToSingle(body->y * positionFactor);
        double z = roundToSingle(body->z * positionFactor);
        const EulerAngles euler =
            EulerFromQuaternion(body->qx, body->qy, body->qz, body->qw,
                                paddock ? EulerOrderXYZRotating : EulerOrderXYZStatic);
        double a[3] = {euler.x * kRadiansToDegrees, euler.y * kRadiansToDegrees,
                       euler.z * kRadiansToDegrees};
        if (paddock) {
            x = -x;
            z = -z;
            a[1] = -a[1];
        }

        // A pose of exact zeros is how the server reports a body it lost for a
        // moment. A NaN or infinite component is lost just as much: taken as it is, it
        // would reach the camera and the take, and the turn count below would add
        // whole turns for it.
        if ((x == 0.0 && y == 0.0 && z == 0.0) || !allFinite(x, y, z)) {
            x = lastPosition[0];
            y = lastPosition[1];
            z = lastPosition[2];
        } else {
            lastPosition[0] = x;
            lastPosition[1] = y;
            lastPosition[2] = z;
        }
        if ((a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0) || !allFinite(a[0], a[1], a[2])) {
            for (int k = 0; k < 3; ++k) {
                a[k] = lastRotation[k];
            }
        } else {
            // Count whole turns so that angle + unwrap stays continuous across the
            // +/-180 seam, which keeps the rotation smoothers from swinging the long
            // way round.
            for (int k = 0; k < 3; ++k) {
                const double p = lastRotation[k];
                const double c = a[k];
                const double d0 = std::fabs(p - c);
                const double dPlus = std::fabs(p + 360.0 - c);
                const double dMinus = std::fabs(p - 360.0 - c);
                double correction = 0.0;
                if (!(dPlus > d0 && dMinus > d0)) {
                    correction = dMinus > dPlus ? 360.0 : -360.0;
                }
                rotationUnwrap[k] -= correction;
            }
            for (int k = 0; k < 3; ++k) {
                lastRotation[k] = a[k];
            }
        }

        if (smoothTranslation && smoothers[0] && smoothers[1] && smoothers[2]) {
            double* const position[3] = {&x, &y, &z};
            if (resetTranslationSmoothers) {
                for (int k = 0; k < 3; ++k) {
                    smoothers[k]->Reset(*position[k], 0.0, 1.0);
                }
                resetTranslationSmoothers = false;
            }
            if (translationSmoothing > 0.0f) {
                for (int k = 0; k < 3; ++k) {
                    double smoothed = *position[k];
                    double unused = 0.0;
                    smoothers[k]->Smooth(*position[k], 0.0, smoothed, unused);
                    *position[k] = smoothed;
                }
            }
        }
        if (smoothRotation && smoothers[3] && smoothers[4] && smoothers[5]) {
            if (resetRotationSmoothers) {
                for (int k = 0; k < 3; ++k) {
                    smoothers[3 + k]->Reset(a[k], 0.0, 1.0);
                }
                resetRotationSmoothers = false;
            }
            if (rotationSmoothing > 0.0f) {
                for (int k = 0; k < 3; ++k) {
                    double smoothed = a[k] + rotationUnwrap[k];
                    double unused = 0.0;
                    smoothers[3 + k]->Smooth(a[k] + rotationUnwrap[k], 0.0, smoothed, unused);
                    a[k] = smoothed - rotationUnwrap[k];
                }
            }
        }

        x *= scale[0];
        y *= scale[1];
        z *= scale[2];
        x = enableX ? x : 0.0;
        y = enableY ? y : 0.0;
        z = enableZ ? z : 0.0;
        a[0] = enableYaw ? a[0] : 0.0;
        a[1] = enablePitch ? a[1] : 0.0;
        a[2] = enableRoll ? a[2] : 0.0;
        x += offset[0];
        y += offset[1];
        z += offset[2];

        if (suspendTracking) {
            continue;
        }

        // The camera follows at most sampleRate times per second of frame numbers;
        // a frame number going back (server restart, take restart) sets it at once.
        const int64_t framesSinceUpdate =
            static_cast<int64_t>(frameNumber) - static_cast<int64_t>(lastUpdateFrame);
        if (frameNumber < lastUpdateFrame ||
            static_cast<double>(framesSinceUpdate) >= frameRate / usableSampleRate()) {
            lastUpdateFrame = frameNumber;
            const MEulerRotation rotation(
                roundToSingle(a[0] * kDegreesToRadians), roundToSingle(a[1] * kDegreesToRadians),
                roundToSingle(a[2] * kDegreesToRadians), MEulerRotation::kXYZ);
            MStatus status;
            MFnDagNode shapeFn(cameraPath, &status);
            MObject transform;
            if (status) {
                transform = shapeFn.parent(0, &status);
            }
            MFnTransform transformFn;
            // A camera deleted behind our back leaves nothing to set; it is not an
            // error to report on every frame.
            if (status && transformFn.setObject(transform)) {
                transformFn.setTranslation(MVector(x, y, z), MSpace::kTransform);
                transformFn.setRotation(rotation);
                ++cameraUpdates;
            }
            if (verbose && timing) {
                log("[Mediator] Update Camera "
                    "[MocapFrame:%d][X:%3.2f,Y:%3.2f,Z:%3.2f,XROT:%3.2f,YROT:%3.2f,"
                    "ZROT:%3.2f",
                    frameNumber, x, y, z, a[0], a[1], a[2]);
            }
            appliedPose[0] = toSingle(x);
            appliedPose[1] = toSingle(y);
            appliedPose[2] = toSingle(z);
            appliedPose[3] = toSingle(a[0]);
            appliedPose[4] = toSingle(a[1]);
            appliedPose[5] = toSingle(a[2]);
        }

        if (recordingKeys) {
            // A camera that no longer exists has no focal length; the sample keeps
            // its place in the take with 0.
            MStatus status;
            MFnCamera cameraFn(cameraPath, &status);
            double focalLength = status ? cameraFn.focalLength(&status) : 0.0;
            if (!status) {
                focalLength = 0.0;
            }
            recordedSamples.push_back(
                RecordedSample{frameNumber, x, y, z, a[0], a[1], a[2], focalLength});
        }
    }

    if (!guard.unlock() && verbose) {
        log("[Mediator] [MayaMocapServer] Cannot unlock FrameQueue.");
    }
}

std::array<double, 3> Mediator::getOffset() const {
    return {offset[0], offset[1], offset[2]};
}

bool Mediator::hasCamera() const {
    return cameraName[0] != '\0';
}
