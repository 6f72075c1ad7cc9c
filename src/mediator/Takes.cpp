/*
 * Keeps each recorded take and can bake a kept take back onto a camera. keepDeviceTake reads the
 * keys the host set on the camera's curves and swaps in the samples the capture side gathered
 * under deviceTakeMutex_. It then hands both to keepTake. keepTake fills a TakeEntry, gives the
 * samples, keys and stream header to TakeArchive, and records the result in lastTake_. It may also
 * duplicate the camera into lastTakeCamera_. keyTakeOntoCamera finds a number in the take log,
 * reads that take's samples and passes them to bakeTake over the logged frame range.
 */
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

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mediator/CameraSearch.h"
#include "mediator/CurveDriving.h"
#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"
#include "vorlink/SmpteTimecode.h"

namespace {

// The transforms above the scene's camera shapes.
std::set<std::string> cameraTransforms() {
    std::set<std::string> names;
    // The set gathers the transform name above each camera shape; a shape whose transform cannot
    // be read is left out.
    orra::mediator::forEachCamera([&](const MDagPath& path, const std::string&) {
        MStatus status;
        MFnDagNode transform(path.transform(&status), &status);
        if (status) {
            names.insert(transform.name().asChar());
        }
        return true;
    });
    return names;
}

std::string timecodeOf(const RecordedSample& sample) {
    // A sample that carries no timecode gives an empty string, which TakeEntry reads as no
    // timecode.
    if (!SmpteTimecode::Carried(sample.timecode, sample.timecodeSubframe)) {
        return std::string();
    }
    std::string text = SmpteTimecode::Unpack(sample.timecode, sample.timecodeSubframe).Format();
    // The subframe is appended only when nonzero, so subframe 3 gives the formatted timecode
    // followed by ".3".
    if (sample.timecodeSubframe != 0) {
        text += '.' + std::to_string(sample.timecodeSubframe);
    }
    return text;
}

void reportError(const std::string& text) {
    MGlobal::displayError(MString(("[Mediator] " + text).c_str()));
}

}  // namespace

std::string Mediator::takesFolder() const {
    return takesFolder_.empty() ? TakeArchive::defaultFolder() : takesFolder_;
}

void Mediator::keepTake(int count, const std::vector<TakeKey>& keys, const std::string& result) {
    TakeEntry entry;
    MStatus status;
    const MObject transform = cameraPath_.transform(&status);
    MFnDagNode transformFn(transform, &status);
    // Falls back to the stored camera name when the path no longer yields a transform; status
    // keeps that outcome for the duplicate step below.
    entry.camera = status ? transformFn.name().asChar() : cameraName_;
    const int32_t bodyId = settings_.pose().rigidBodyId;
    // Stays "id N" unless a listed rigid body has that id; when several names share it, the last
    // one listed wins.
    entry.rigidBody = "id " + std::to_string(bodyId);
    for (const std::string& name : tracking_.rigidBodyNames()) {
        if (tracking_.rigidBodyId(name) == bodyId) {
            entry.rigidBody = name;
        }
    }
    entry.firstFrame = take_.startFrame;
    // With startFrame 100 and count 50 the take covers 100 to 149; a count of 0 gives lastFrame
    // 99, below firstFrame, which the log reads as no frames.
    entry.lastFrame = take_.startFrame + count - 1;
    entry.samples = take_.samples.size();
    entry.keys = keys.size();
    entry.result = result;
    entry.sampleRate = take_.sampleRate;
    if (!take_.samples.empty()) {
        entry.firstTimecode = timecodeOf(take_.samples.front());
        entry.lastTimecode = timecodeOf(take_.samples.back());
        entry.focalLength = take_.samples.front().focalLength;
    }
    TakeStream stream;
    stream.frameRate = tracking_.snapshot().frameRate;
    stream.bodyId = bodyId;
    stream.bodyName = entry.rigidBody;

    const TakeArchive archive(takesFolder());
    std::string error;
    // The entry is recorded as lastTake_ even when keeping fails, because the files already
    // written stay on disk.
    if (archive.keep(&entry, take_.samples, keys, stream, &error) != 0) {
        reportError("Take not kept in full: " + error);
    }
    lastTake_ = entry;
    lastTakeCamera_.clear();
    if (entry.number > 0) {
        log("[Mediator] Take %d: %s (%zu samples, %zu keys)", entry.number, entry.result.c_str(),
            take_.samples.size(), keys.size());
    }

    // No copy is made when copies are turned off, when the camera's transform could not be read,
    // or when nothing was keyed.
    if (!keepTakeCameras_ || !status || keys.empty()) {
        return;
    }
    // A copy of the camera with its curves, so the next take cannot overwrite these keys. The
    // take's number names it even when the take's files could not be kept.
    char suffix[32];
    // If the archive gave no number, the next free one is used instead, so take 12 names the copy
    // "_take012" either way.
    std::snprintf(suffix, sizeof suffix, "_take%03d",
                  entry.number > 0 ? entry.number : TakeArchive(takesFolder()).nextNumber());
    const std::string wanted = entry.camera + suffix;
    // The set of camera transforms is compared before and after the duplicate, so lastTakeCamera_
    // holds the name the host actually gave the copy rather than the one asked for.
    const std::set<std::string> before = cameraTransforms();
    if (!MGlobal::executeCommand(
            MString(("duplicate -n " + wanted + " " + entry.camera + ";").c_str()), false, false)) {
        reportError("Take camera " + wanted + " not made: the host refused to duplicate " +
                    entry.camera);
        return;
    }
    for (const std::string& name : cameraTransforms()) {
        if (before.count(name) == 0) {
            lastTakeCamera_ = name;
        }
    }
    if (!lastTakeCamera_.empty()) {
        log("[Mediator] Take kept as camera %s", lastTakeCamera_.c_str());
    }
}

int Mediator::keyTakeOntoCamera(int number) {
    if (!hasCamera()) {
        log("[Mediator] Key onto camera: no camera selected.");
        return -1;
    }
    const TakeArchive archive(takesFolder());
    std::vector<TakeEntry> entries;
    if (archive.readLog(&entries) != 0) {
        reportError("Key onto camera: cannot read the take log " + archive.logPath());
        return 1;
    }
    const TakeEntry* entry = nullptr;
    // If the log lists a number twice, the last line with that number is used.
    for (const TakeEntry& e : entries) {
        if (e.number == number) {
            entry = &e;
        }
    }
    if (entry == nullptr) {
        reportError("Key onto camera: take " + std::to_string(number) + " is not in " +
                    archive.logPath());
        return 1;
    }
    std::vector<RecordedSample> samples;
    std::string error;
    if (archive.readSamples(*entry, &samples, &error) != 0) {
        reportError("Key onto camera: take " + std::to_string(number) + ": " + error);
        return 1;
    }
    std::vector<TakeKey> keys;
    // A log line with lastFrame below firstFrame yields a negative count, which is clamped to 0 so
    // nothing is baked.
    const int count = entry->lastFrame - entry->firstFrame + 1;
    const std::string result =
        bakeTake(samples, entry->firstFrame, count < 0 ? 0 : count,
                 entry->sampleRate > 0 ? entry->sampleRate : usableSampleRate(), &keys);
    log("[Mediator] Take %d keyed onto %s: %s (%zu keys)", number, cameraName().c_str(),
        result.c_str(), keys.size());
    return 0;
}

void Mediator::keepDeviceTake(int32_t endFrame, bool applied) {
    static constexpr const char* kAttributes[7] = {
        "translateX", "translateY", "translateZ", "rotateX", "rotateY", "rotateZ", "focalLength"};
    MStatus status;
    const MObject transform = cameraPath_.transform(&status);
    const MObject shape = cameraPath_.node();
    // The keys the host set over the take's frames, one row per scene frame.
    std::map<int32_t, TakeKey> rows;
    // When the camera's transform cannot be read no curve is visited, so the take is kept without
    // keys.
    for (int a = 0; status && a < 7; ++a) {
        const MObject curveNode =
            orra::mediator::curveDriving(a == 6 ? shape : transform, kAttributes[a]);
        if (curveNode.isNull()) {
            continue;
        }
        MFnAnimCurve curve(curveNode);
        for (unsigned int k = 0; k < curve.numKeys(); ++k) {
            // Times are read in the scene's UI unit; keys before the take's start are skipped, and
            // nothing bounds them from above.
            const double frame = curve.time(k).as(MTime::uiUnit());
            if (frame < take_.startFrame) {
                continue;
            }
            // The map is keyed by whole frame, so all seven channels keyed on one frame merge into
            // one row, and rows come out in ascending frame order; a channel with no key at that
            // frame stays 0.
            TakeKey& row = rows[static_cast<int32_t>(frame)];
            row.frame = static_cast<int32_t>(frame);
            row.values[a] = curve.value(k);
        }
    }
    std::vector<TakeKey> keys;
    for (const auto& row : rows) {
        keys.push_back(row.second);
    }
    // The samples are the ones the capture server sent the host: the measured poses, one per
    // record period. The channels carry no focal length; the camera's goes with each.
    double rate = 0.0;
    {
        std::lock_guard<std::mutex> lock(deviceTakeMutex_);
        // The swap takes the gathered samples without copying them; the clear drops the previous
        // take's samples, which the swap moved into the device buffer.
        take_.samples.swap(deviceTakeSamples_);
        deviceTakeSamples_.clear();
        rate = deviceTakeRate_;
    }
    const double focalLength = cameraFocalLength();
    for (RecordedSample& sample : take_.samples) {
        sample.focalLength = focalLength;
    }
    take_.sampleRate = rate > 0.0 ? rate : usableSampleRate();
    for (TakeKey& key : keys) {
        // A key whose frame maps outside the samples keeps mocapFrame 0.
        const double index = takeSampleIndex(key.frame - take_.startFrame);
        if (index >= 0.0 && index < static_cast<double>(take_.samples.size())) {
            key.mocapFrame = take_.samples[static_cast<std::size_t>(index)].mocapFrame;
        }
    }
    // The host keys the take from its start frame on whether the scene played or not.
    const int32_t last = keys.empty() ? endFrame - 1 : std::max(endFrame - 1, keys.back().frame);
    keepTake(last - take_.startFrame + 1, keys,
             applied ? "applied by the host" : "not applied: the host had no take");
}
