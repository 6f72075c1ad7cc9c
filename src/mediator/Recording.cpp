#include <maya/MAnimControl.h>
#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnAnimCurve.h>
#include <maya/MFnDagNode.h>
#include <maya/MGlobal.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTime.h>

#include <cmath>

#include "capture/CaptureServerNames.h"
#include "mediator/Mediator.h"
#include "motion/SinglePrecision.h"
#include "pose/PosePipeline.h"

namespace {

using orra::pose::kDegreesToRadians;

// Keyed attributes, in key order: six on the camera's transform, the last on
// its shape.
enum KeyedAttribute {
    kTranslateX,
    kTranslateY,
    kTranslateZ,
    kRotateX,
    kRotateY,
    kRotateZ,
    kFocalLength,
    kKeyedAttributeCount
};
constexpr const char* kAttributeNames[kKeyedAttributeCount] = {
    "translateX", "translateY", "translateZ", "rotateX", "rotateY", "rotateZ", "focalLength"};
constexpr const char* kKeyErrorNames[kKeyedAttributeCount] = {"X",    "Y",    "Z",          "RotX",
                                                              "RotY", "RotZ", "FocalLength"};

// Frames per second of the scene's user-interface unit; -1 for a unit that is
// not frame-based (clock units, and rates above 125 that a take is not baked
// at).
double sceneFrameRate() {
    switch (MTime::uiUnit()) {
        case MTime::kGames:
            return 15.0;
        case MTime::kFilm:
            return 24.0;
        case MTime::kPALFrame:
            return 25.0;
        case MTime::kNTSCFrame:
            return 30.0;
        case MTime::kShowScan:
            return 48.0;
        case MTime::kPALField:
            return 50.0;
        case MTime::kNTSCField:
            return 60.0;
        case MTime::k2FPS:
            return 2.0;
        case MTime::k3FPS:
            return 3.0;
        case MTime::k4FPS:
            return 4.0;
        case MTime::k5FPS:
            return 5.0;
        case MTime::k6FPS:
            return 6.0;
        case MTime::k8FPS:
            return 8.0;
        case MTime::k10FPS:
            return 10.0;
        case MTime::k12FPS:
            return 12.0;
        case MTime::k16FPS:
            return 16.0;
        case MTime::k20FPS:
            return 20.0;
        case MTime::k40FPS:
            return 40.0;
        case MTime::k75FPS:
            return 75.0;
        case MTime::k80FPS:
            return 80.0;
        case MTime::k100FPS:
            return 100.0;
        case MTime::k120FPS:
            return 120.0;
        case MTime::k125FPS:
            return 125.0;
        default:
            return -1.0;
    }
}

int currentSceneFrame() {
    return static_cast<int>(MAnimControl::currentTime().as(MTime::uiUnit()));
}

// The animation curve driving node.attribute, or a null object.
MObject curveDriving(const MObject& node, const char* attribute) {
    MStatus status;
    MFnDagNode fn(node, &status);
    if (!status) {
        return MObject();
    }
    MPlug plug = fn.findPlug(attribute, true, &status);
    if (!status) {
        return MObject();
    }
    MPlugArray sources;
    plug.connectedTo(sources, true, false, &status);
    for (unsigned int i = 0; i < sources.length(); ++i) {
        MObject source = sources[i].node();
        if (source.hasFn(MFn::kAnimCurve)) {
            return source;
        }
    }
    return MObject();
}

// Both roundings are part of the key's value (see SinglePrecision.h for why they are not
// plain casts).
double toRadians(double degrees) {
    return roundToSingle(roundToSingle(degrees) * kDegreesToRadians);
}

}  // namespace

int Mediator::startRecording() {
    if (useMocapChannels) {
        if (!captureServer) {
            log("[Mediator] Record start error: MST not present.");
            return -1;
        }
        // The host refuses when it has no such device (no capture server running): that is no
        // recording to show or to stop.
        if (!MGlobal::executeCommand(
                MString("recordDevice -device ") + captureServer->deviceName + ";", true, false)) {
            log("[Mediator] Record start error: the host did not start recording the device.");
            return -1;
        }
        recordingDevice = true;
        return 0;
    }
    recordedSamples.clear();
    // Frames queued before the start belong to no take.
    flushFrameQueue();
    recordStartFrame = currentSceneFrame();
    MAnimControl::playForward();
    recordingKeys = true;
    return 0;
}

int Mediator::stopRecording() {
    if (useMocapChannels) {
        if (!captureServer) {
            log("[Mediator] Record stop error: MST not present.");
            return -1;
        }
        recordingDevice = false;
        if (!MGlobal::executeCommand(
                MString("recordDevice -device ") + captureServer->deviceName + " -state false;",
                true, false)) {
            log("[Mediator] Record stop error: the host had no device recording to stop.");
            return -1;
        }
        MGlobal::executeCommand(MString("applyTake -device ") + captureServer->deviceName + ";",
                                true, false);
        return 0;
    }

    MAnimControl::stop();
    recordingKeys = false;

    const double rate = sceneFrameRate();
    const int count = currentSceneFrame() - recordStartFrame;

    MStatus status;
    const MObject transform = cameraPath.transform(&status);
    const MObject shape = cameraPath.node();
    MFnAnimCurve curves[kKeyedAttributeCount];
    // A take recorded onto a camera that already carries animation goes onto its
    // curves (the host keeps one curve per attribute); translateX says whether
    // there are any.
    if (!curveDriving(transform, kAttributeNames[kTranslateX]).isNull()) {
        for (int a = 0; a < kKeyedAttributeCount; ++a) {
            const MObject curve =
                curveDriving(a == kFocalLength ? shape : transform, kAttributeNames[a]);
            if (!curve.isNull()) {
                curves[a].setObject(curve);
            }
        }
    } else {
        MFnDagNode transformFn(transform, &status);
        if (!status) {
            log("[Mediator]Failure to create function set\n");
        }
        MFnDagNode shapeFn(shape);
        for (int a = 0; a < kKeyedAttributeCount; ++a) {
            const bool onShape = a == kFocalLength;
            MStatus found;
            const MObject attribute =
                (onShape ? shapeFn : transformFn).attribute(kAttributeNames[a], &found);
            if (!found) {
                log(onShape ? "[Mediator]Failure to find focallength attribute"
                            : "[Mediator]Failure to find attribute");
            }
            MStatus created;
            curves[a].create(onShape ? shape : transform, attribute, nullptr, &created);
            if (!created) {
                log("[Mediator] Failure creating MFnAnimCurve function set (%s)",
                    kAttributeNames[a]);
            }
        }
    }

    const std::size_t sampleCount = recordedSamples.size();
    const double samplesPerFrame = usableSampleRate() / rate;
    for (int i = 0; i < count; ++i) {
        // Checked as a double: a rate the operator typed can put the product far
        // outside int.
        const double index = std::trunc(i * samplesPerFrame);
        if (!(index >= 0.0 && index < static_cast<double>(sampleCount))) {
            log("[Mediator] record warning : request frame is outside of mocap frame "
                "range.");
            break;
        }
        const RecordedSample& sample = recordedSamples[static_cast<std::size_t>(index)];
        const MTime time(i + recordStartFrame, MTime::uiUnit());
        const double values[kKeyedAttributeCount] = {sample.x,
                                                     sample.y,
                                                     sample.z,
                                                     toRadians(sample.rx),
                                                     toRadians(sample.ry),
                                                     toRadians(sample.rz),
                                                     sample.focalLength};
        for (int a = 0; a < kKeyedAttributeCount; ++a) {
            if (!curves[a].addKeyframe(time, values[a])) {
                log("[Mediator] Err adding keyframe (%s)", kKeyErrorNames[a]);
            }
        }
        if (verbose) {
            log("[Mediator] Set key "
                "[MayaFrame:%d][MocapFrame:%d][pos(%3.2f,%3.2f,%3.2f)]"
                "[ori(%3.2f,%3.2f,%3.2f)][Focal:%3.2f]",
                i + recordStartFrame, static_cast<int>(index), sample.x, sample.y, sample.z,
                sample.rx, sample.ry, sample.rz, sample.focalLength);
        }
    }
    return 0;
}
