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
#include <string>
#include <vector>

#include "capture/CaptureServerNames.h"
#include "mediator/CurveDriving.h"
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

// A frame-based unit's true rate, frames in seconds: 24000 frames in 1001 seconds for 23.976.
struct FrameRate {
    double frames;
    double seconds;
};

// Every frame-based unit the host offers, with its true rate. Units that are not frame-based
// (hours, minutes, seconds, milliseconds) and a user-defined unit are not listed: they count as
// the rate -1, so a take at such a unit keys its first sample and stops with the range warning.
constexpr struct {
    MTime::Unit unit;
    FrameRate rate;
} kFrameUnits[] = {
    {MTime::kGames, {15, 1}},
    {MTime::kFilm, {24, 1}},
    {MTime::kPALFrame, {25, 1}},
    {MTime::kNTSCFrame, {30, 1}},
    {MTime::kShowScan, {48, 1}},
    {MTime::kPALField, {50, 1}},
    {MTime::kNTSCField, {60, 1}},
    {MTime::k2FPS, {2, 1}},
    {MTime::k3FPS, {3, 1}},
    {MTime::k4FPS, {4, 1}},
    {MTime::k5FPS, {5, 1}},
    {MTime::k6FPS, {6, 1}},
    {MTime::k8FPS, {8, 1}},
    {MTime::k10FPS, {10, 1}},
    {MTime::k12FPS, {12, 1}},
    {MTime::k16FPS, {16, 1}},
    {MTime::k20FPS, {20, 1}},
    {MTime::k40FPS, {40, 1}},
    {MTime::k75FPS, {75, 1}},
    {MTime::k80FPS, {80, 1}},
    {MTime::k100FPS, {100, 1}},
    {MTime::k120FPS, {120, 1}},
    {MTime::k125FPS, {125, 1}},
    {MTime::k150FPS, {150, 1}},
    {MTime::k200FPS, {200, 1}},
    {MTime::k240FPS, {240, 1}},
    {MTime::k250FPS, {250, 1}},
    {MTime::k300FPS, {300, 1}},
    {MTime::k375FPS, {375, 1}},
    {MTime::k400FPS, {400, 1}},
    {MTime::k500FPS, {500, 1}},
    {MTime::k600FPS, {600, 1}},
    {MTime::k750FPS, {750, 1}},
    {MTime::k1000FPS, {1000, 1}},
    {MTime::k1200FPS, {1200, 1}},
    {MTime::k1500FPS, {1500, 1}},
    {MTime::k2000FPS, {2000, 1}},
    {MTime::k3000FPS, {3000, 1}},
    {MTime::k6000FPS, {6000, 1}},
    {MTime::k44100FPS, {44100, 1}},
    {MTime::k48000FPS, {48000, 1}},
    {MTime::k23_976FPS, {24000, 1001}},
    {MTime::k29_97FPS, {30000, 1001}},
    {MTime::k29_97DF, {30000, 1001}},
    {MTime::k47_952FPS, {48000, 1001}},
    {MTime::k59_94FPS, {60000, 1001}},
};

constexpr FrameRate kNotFrameBased = {-1, 1};

FrameRate frameRateOf(MTime::Unit unit) {
    for (const auto& entry : kFrameUnits) {
        if (entry.unit == unit) {
            return entry.rate;
        }
    }
    return kNotFrameBased;
}

// The sample recorded for the take's scene frame sceneFrame, as a double: a rate the operator
// typed can put it far outside int. A whole rate steps by sampleRate / rate samples a frame. A
// 1001-based rate's step has no exact double, and stepping by it would key a frame that falls on a
// sample's time one sample early (scene frame 24 at 23.976 fps is 1.001 s, sample 1001 at
// 1000 Hz, not 1000), so its index comes from the frame's time with one rounding.
double sampleIndex(int sceneFrame, const FrameRate& rate, double sampleRate) {
    if (rate.seconds == 1) {
        return std::trunc(sceneFrame * (sampleRate / rate.frames));
    }
    return std::trunc(sceneFrame * sampleRate * rate.seconds / rate.frames);
}

int currentSceneFrame() {
    return static_cast<int>(MAnimControl::currentTime().as(MTime::uiUnit()));
}

// Both roundings are part of the key's value (see SinglePrecision.h for why they are not
// plain casts).
double toRadians(double degrees) {
    return roundToSingle(roundToSingle(degrees) * kDegreesToRadians);
}

}  // namespace

double Mediator::sceneFrameRate(MTime::Unit unit) {
    const FrameRate rate = frameRateOf(unit);
    return rate.frames / rate.seconds;
}

double Mediator::takeSampleIndex(int sceneFrame) const {
    return sampleIndex(sceneFrame, frameRateOf(MTime::uiUnit()),
                       take_.sampleRate > 0.0 ? take_.sampleRate : usableSampleRate());
}

int Mediator::startRecording() {
    if (liveMode_.usesMocapChannels()) {
        if (!captureNames_) {
            log("[Mediator] Record start error: MST not present.");
            return -1;
        }
        // The host refuses when it has no such device (no capture server running): that is no
        // recording to show or to stop.
        if (!MGlobal::executeCommand(
                MString("recordDevice -device ") + captureNames_->deviceName + ";", true, false)) {
            log("[Mediator] Record start error: the host did not start recording the device.");
            return -1;
        }
        recordingDevice_ = true;
        take_.samples.clear();
        take_.startFrame = currentSceneFrame();
        take_.sampleRate = 0.0;
        return 0;
    }
    take_.samples.clear();
    take_.sampleRate = 0.0;
    // Frames queued before the start belong to no take.
    tracking_.flushFrameQueue();
    take_.startFrame = currentSceneFrame();
    MAnimControl::playForward();
    recordingKeys_ = true;
    return 0;
}

int Mediator::stopRecording() {
    if (liveMode_.usesMocapChannels()) {
        if (!captureNames_) {
            log("[Mediator] Record stop error: MST not present.");
            return -1;
        }
        recordingDevice_ = false;
        if (!MGlobal::executeCommand(
                MString("recordDevice -device ") + captureNames_->deviceName + " -state false;",
                true, false)) {
            log("[Mediator] Record stop error: the host had no device recording to stop.");
            return -1;
        }
        const bool applied = static_cast<bool>(MGlobal::executeCommand(
            MString("applyTake -device ") + captureNames_->deviceName + ";", true, false));
        keepDeviceTake(currentSceneFrame(), applied);
        return 0;
    }

    MAnimControl::stop();
    recordingKeys_ = false;

    const int count = currentSceneFrame() - take_.startFrame;
    std::vector<TakeKey> keys;
    const double sampleRate = usableSampleRate();
    take_.sampleRate = sampleRate;
    const std::string result = bakeTake(take_.samples, take_.startFrame, count, sampleRate, &keys);
    keepTake(count, keys, result);
    return 0;
}

std::string Mediator::bakeTake(const std::vector<RecordedSample>& samples, int32_t startFrame,
                               int count, double sampleRate, std::vector<TakeKey>* keys) {
    keys->clear();

    MStatus status;
    const MObject transform = cameraPath_.transform(&status);
    const MObject shape = cameraPath_.node();
    MFnAnimCurve curves[kKeyedAttributeCount];
    // A take recorded onto a camera that already carries animation goes onto its
    // curves (the host keeps one curve per attribute); translateX says whether
    // there are any.
    if (!orra::mediator::curveDriving(transform, kAttributeNames[kTranslateX]).isNull()) {
        for (int a = 0; a < kKeyedAttributeCount; ++a) {
            const MObject curve = orra::mediator::curveDriving(
                a == kFocalLength ? shape : transform, kAttributeNames[a]);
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

    const std::size_t sampleCount = samples.size();
    const FrameRate rate = frameRateOf(MTime::uiUnit());
    bool keyFailed = false;
    for (int i = 0; i < count; ++i) {
        const double index = sampleIndex(i, rate, sampleRate);
        if (!(index >= 0.0 && index < static_cast<double>(sampleCount))) {
            log("[Mediator] record warning : request frame is outside of mocap frame "
                "range.");
            break;
        }
        const RecordedSample& sample = samples[static_cast<std::size_t>(index)];
        const MTime time(i + startFrame, MTime::uiUnit());
        const double values[kKeyedAttributeCount] = {sample.x,
                                                     sample.y,
                                                     sample.z,
                                                     toRadians(sample.rx),
                                                     toRadians(sample.ry),
                                                     toRadians(sample.rz),
                                                     sample.focalLength};
        TakeKey key;
        key.frame = i + startFrame;
        key.mocapFrame = sample.mocapFrame;
        for (int a = 0; a < kKeyedAttributeCount; ++a) {
            key.values[a] = values[a];
            if (!curves[a].addKeyframe(time, values[a])) {
                log("[Mediator] Err adding keyframe (%s)", kKeyErrorNames[a]);
                keyFailed = true;
            }
        }
        keys->push_back(key);
        if (settings_.verbose()) {
            log("[Mediator] Set key "
                "[MayaFrame:%d][MocapFrame:%d][pos(%3.2f,%3.2f,%3.2f)]"
                "[ori(%3.2f,%3.2f,%3.2f)][Focal:%3.2f]",
                i + startFrame, static_cast<int>(index), sample.x, sample.y, sample.z, sample.rx,
                sample.ry, sample.rz, sample.focalLength);
        }
    }
    const int made = static_cast<int>(keys->size());
    if (keyFailed) {
        return "keys not all set on the camera";
    }
    if (count > 0 && made < count) {
        return "baked " + std::to_string(made) + " of " + std::to_string(count) +
               " frames: no sample for the rest";
    }
    return "baked";
}
