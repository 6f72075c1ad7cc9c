/*
 * Holds one live session's motion state across frames and drains the frame queue through the pose
 * stages. drain takes the queue's lock and pops frames into one reused frame. For each frame,
 * poseFromFrame runs the stages in a fixed order against the runner's held position, rotation,
 * unwrap and smoother flags. The sink then hears smoothersReset, is asked trackingSuspended, and
 * gets noteFrame and takePose. Only a pose the sink accepts becomes the applied pose, narrowed to
 * floats by appliedPoseOf.
 */
#include "pose/PoseRunner.h"

#include "motion/SinglePrecision.h"
#include "motion/Smoothing.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/QueuedFrame.h"

namespace orra::pose {

AppliedPose appliedPoseOf(int32_t frameNumber, const Pose& pose) {
    AppliedPose applied;
    for (int k = 0; k < 3; ++k) {
        applied.positionCm[k] = toSingle(pose.position[k]);
        applied.rotationDegrees[k] = toSingle(pose.rotation[k]);
    }
    applied.frameNumber = frameNumber;
    applied.timecode = pose.timecode;
    applied.timecodeSubframe = pose.timecodeSubframe;
    return applied;
}

namespace {

void roundAll(double values[3]) {
    for (int k = 0; k < 3; ++k) {
        values[k] = roundToSingle(values[k]);
    }
}

}  // namespace

PoseRunner::PoseRunner() = default;
PoseRunner::~PoseRunner() = default;

void PoseRunner::createSmoothers(float translationStrength, float rotationStrength) {
    // The smoothers are made once: later calls ignore their strengths, and smooth() takes the
    // strength from the settings on each frame anyway.
    if (smoothersCreated()) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        translation_[k] = makePoseSmoother(translationStrength);
        rotation_[k] = makePoseSmoother(rotationStrength);
    }
    // New smoothers are seeded on the first frame rather than starting from zero.
    resetSmoothers();
}

void PoseRunner::resetSmoothers() {
    // Only flags: the re-seeding happens in smooth() on the next frame that has smoothing enabled.
    resetTranslation_ = true;
    resetRotation_ = true;
}

void PoseRunner::restart() {
    for (int k = 0; k < 3; ++k) {
        // Zeros are also what holdPosition treats as lost, so after a restart a dropout holds at
        // the origin until a usable pose arrives.
        lastPosition_[k] = 0.0;
        lastRotation_[k] = 0.0;
        unwrap_[k] = 0.0;
    }
    // 0 lets noteFirstTimestamp take the next frame's timestamp.
    firstTimestamp_ = 0.0f;
    applied_ = AppliedPose();
    resetSmoothers();
}

bool PoseRunner::poseFromFrame(const QueuedFrame& frame, const PoseRunInputs& in, Pose* out,
                               bool* translationReset, bool* rotationReset) {
    // This comes before the body lookup, so a frame without the body still sets the first
    // timestamp.
    noteFirstTimestamp(frame, firstTimestamp_);
    const RigidBodyData* body = findRigidBody(frame, in.settings.rigidBodyId);
    if (body == nullptr) {
        return false;
    }
    const PoseSettings& settings = in.settings;
    const bool everyStage = in.options.roundEveryStage;
    Pose pose = poseFromBody(*body, in.positionFactor, in.paddock);
    double* const p = pose.position;
    double* const a = pose.rotation;
    // The position is always rounded; the angles only when every stage is.
    roundAll(p);
    if (everyStage) {
        roundAll(a);
    }
    // Taken before holding replaces lost values, so it reflects what the server sent.
    lastPoseMeasured_ = !isLost(p) && !isLost(a);
    // Rotation is held in both modes, because the whole-turn count needs the last usable angle.
    if (in.options.holdPosition) {
        holdPosition(p, lastPosition_);
    }
    // This must precede the rotation smoothing, so that unwrap_ already includes this frame's
    // turn.
    holdAndUnwrapRotation(a, lastRotation_, unwrap_);

    CSmoothing* const translation[3] = {translation_[0].get(), translation_[1].get(),
                                        translation_[2].get()};
    CSmoothing* const rotation[3] = {rotation_[0].get(), rotation_[1].get(), rotation_[2].get()};
    *translationReset = smooth(translation, p, nullptr, settings.smoothTranslation,
                               settings.translationSmoothing, resetTranslation_);
    if (everyStage) {
        roundAll(p);
    }
    *rotationReset = smooth(rotation, a, unwrap_, settings.smoothRotation,
                            settings.rotationSmoothing, resetRotation_);
    if (everyStage) {
        roundAll(a);
    }
    // Scale, then enables, then offset: the offset is not scaled, and a disabled axis ends at its
    // offset.
    applyScale(p, settings);
    if (everyStage) {
        roundAll(p);
    }
    applyEnables(p, a, settings);
    applyOffset(p, settings);
    if (everyStage) {
        roundAll(p);
    }
    *out = pose;
    return true;
}

DrainResult PoseRunner::drain(FrameQueue& queue, const PoseRunInputs& in, PoseSink& sink) {
    DrainResult result;
    // Held for the whole drain and released on every way out, so a failure half-way cannot keep
    // the receiving thread out for good.
    FrameQueueLock lock(queue);
    // Nothing is popped, and the motion state is untouched.
    if (!lock.held()) {
        result.status = DrainStatus::QueueBusy;
        return result;
    }
    // Allocated on the first run and kept for later ones.
    if (!frame_) {
        frame_ = std::make_unique<QueuedFrame>();
    }
    QueuedFrame& frame = *frame_;
    while (queue.Pop(&frame)) {
        ++result.framesTaken;
        // Frames are popped and counted but bring no pose work, so the motion state does not move
        // while no camera is chosen.
        if (!in.cameraChosen) {
            continue;
        }
        Pose pose;
        bool translationReset = false;
        bool rotationReset = false;
        if (!poseFromFrame(frame, in, &pose, &translationReset, &rotationReset)) {
            // A body that is briefly untracked usually reappears within a frame or two; the
            // rest of the queue waits for the next run.
            result.status = DrainStatus::BodyMissing;
            // The popped frame is counted in framesTaken and is not retried.
            break;
        }
        if (translationReset || rotationReset) {
            sink.smoothersReset(translationReset, rotationReset);
        }
        // Checked after poseFromFrame, so the held values and smoothers keep following while
        // nothing is handed on.
        if (sink.trackingSuspended()) {
            continue;
        }
        const int32_t frameNumber =
            frameNumberOf(frame, firstTimestamp_, in.frameRate, in.frameBase);
        pose.timecode = frame.timecode;
        pose.timecodeSubframe = frame.timecodeSubframe;
        PoseFrameNote note;
        // Example: frame 250 at 100 Hz is 2.5 s; a frame rate of 0 or below gives 0.
        note.seconds = in.frameRate > 0.0 ? frameNumber / in.frameRate : 0.0;
        note.measured = lastPoseMeasured_;
        sink.noteFrame(frame, note);
        if (sink.takePose(frameNumber, pose)) {
            ++result.posesApplied;
            // The applied pose changes only when the sink accepts it.
            applied_ = appliedPoseOf(frameNumber, pose);
        }
    }
    // BodyMissing stays the status even if the unlock fails.
    if (!lock.unlock() && result.status == DrainStatus::Drained) {
        result.status = DrainStatus::UnlockFailed;
    }
    return result;
}

}  // namespace orra::pose
