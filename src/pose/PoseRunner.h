#pragma once

// The motion state of a live session and the one loop that drains tracked frames through the
// pose stages, for both live modes: the direct camera update hands it a camera sink, frame
// production a channel sink. Where the modes have always differed (holding a lost position, the
// points where values are rounded to single precision) the difference is an option of the run,
// not a second loop.
//
// Threads: one thread at a time owns a runner (the host's main thread while the callbacks move
// the camera, the capture-server thread while it serves); its owner hands it over only while no
// run is under way.

#include <cstdint>
#include <memory>

#include "pose/PosePipeline.h"
#include "pose/PoseSettings.h"

class CKalmanSmoothing;
class FrameQueue;
struct QueuedFrame;

namespace orra::pose {

// How the two live modes run the stages.
struct PoseRunOptions {
    // A lost position (exact zeros or not finite) keeps the last good one. The direct update
    // holds it; frame production has always passed it on.
    bool holdPosition = true;
    // Every stage's result is reduced to single precision before the next stage reads it, as
    // the device channels carry floats. The direct update rounds only the converted position.
    bool roundEveryStage = false;

    static PoseRunOptions camera() { return PoseRunOptions{true, false}; }
    static PoseRunOptions channels() { return PoseRunOptions{false, true}; }
};

// What one run reads, copied whole before the run starts.
struct PoseRunInputs {
    PoseSettings settings;
    PoseRunOptions options;
    double positionFactor = 0.1;  // server units to cm
    bool paddock = false;         // the server's own rotation convention
    double frameRate = 100.0;     // Hz, numbers frames of a server that sends none
    int32_t frameBase = 0;
    // Without a camera every frame is taken and dropped.
    bool cameraChosen = true;
};

// The pose last handed on to the camera or the channels, in single precision, and the frame it
// came from.
struct AppliedPose {
    float positionCm[3] = {0.0f, 0.0f, 0.0f};
    float rotationDegrees[3] = {0.0f, 0.0f, 0.0f};
    int32_t frameNumber = 0;
    // The frame's timecode words as streamed.
    uint32_t timecode = 0;
    uint32_t timecodeSubframe = 0;
};

// pose (frame frameNumber) reduced to single precision.
AppliedPose appliedPoseOf(int32_t frameNumber, const Pose& pose);

// What a sink may want to know of the frame whose pose it is handed next.
struct PoseFrameNote {
    // The frame number over the frame rate: the frames' own clock, in seconds.
    double seconds = 0.0;
    // Neither the position nor the rotation was lost (exact zeros or not finite) in this frame;
    // a lost one was held or passed on as the run's options say.
    bool measured = true;
};

// Where a run's poses go.
class PoseSink {
  public:
    virtual ~PoseSink() = default;
    // While true, poses are worked out (the smoothers follow) but not handed on.
    virtual bool trackingSuspended() const = 0;
    // One frame's pose (cm, degrees). True when it was applied (the camera set, the channels
    // stored): it becomes the applied pose.
    virtual bool takePose(int32_t frameNumber, const Pose& pose) = 0;
    // Called just before takePose with the frame the pose came from (its receipt time and
    // stamps).
    virtual void noteFrame(const QueuedFrame& /*frame*/, const PoseFrameNote& /*note*/) {}
    // A pending reset re-seeded the translation or rotation smoothers on this frame.
    virtual void smoothersReset(bool /*translation*/, bool /*rotation*/) {}
};

// How a run ended.
enum class DrainStatus {
    Drained,      // the queue is empty
    BodyMissing,  // a frame lacked the selected body; the frames behind it wait for the next run
    QueueBusy,    // the queue's lock was not obtained; nothing taken
    UnlockFailed  // drained, but the queue's lock could not be released
};

struct DrainResult {
    DrainStatus status = DrainStatus::Drained;
    uint64_t framesTaken = 0;
    uint64_t posesApplied = 0;
};

class PoseRunner {
  public:
    PoseRunner();
    ~PoseRunner();
    PoseRunner(const PoseRunner&) = delete;
    PoseRunner& operator=(const PoseRunner&) = delete;

    // Makes the six smoothers unless they exist, with both resets pending. Until then smoothing
    // is skipped.
    void createSmoothers(float translationStrength, float rotationStrength);
    bool smoothersCreated() const { return translation_[0] != nullptr; }
    // The next frame re-seeds the smoothers instead of pulling them from where they were.
    void resetSmoothers();
    bool resetPending() const { return resetTranslation_ || resetRotation_; }

    // Takes the queue's lock and runs every queued frame, oldest first, through the stages into
    // sink.
    DrainResult drain(FrameQueue& queue, const PoseRunInputs& inputs, PoseSink& sink);

    // One frame through the stages (for the drain and for tests): notes the first timestamp,
    // finds the selected body, updates the motion state. False, state untouched apart from the
    // first timestamp, when the body is not in the frame.
    bool poseFromFrame(const QueuedFrame& frame, const PoseRunInputs& inputs, Pose* pose,
                       bool* translationReset, bool* rotationReset);

    // Forgets where the motion was: held position and rotation, whole turns, first timestamp and
    // applied pose, with both smoother resets pending (as a session that has just gone live).
    void restart();

    const AppliedPose& appliedPose() const { return applied_; }
    float firstTimestamp() const { return firstTimestamp_; }
    // cm and degrees of the last usable position and rotation.
    const double* lastPosition() const { return lastPosition_; }
    const double* lastRotation() const { return lastRotation_; }
    const double* rotationUnwrap() const { return unwrap_; }
    // Whether the last frame through poseFromFrame had its position and rotation (see
    // PoseFrameNote::measured).
    bool lastPoseMeasured() const { return lastPoseMeasured_; }

  private:
    std::unique_ptr<CKalmanSmoothing> translation_[3];  // X, Y, Z
    std::unique_ptr<CKalmanSmoothing> rotation_[3];     // the three Euler angles
    bool resetTranslation_ = true;
    bool resetRotation_ = true;
    double lastPosition_[3] = {0.0, 0.0, 0.0};  // cm
    double lastRotation_[3] = {0.0, 0.0, 0.0};  // degrees
    double unwrap_[3] = {0.0, 0.0, 0.0};        // degrees, whole turns
    float firstTimestamp_ = 0.0f;               // seconds
    bool lastPoseMeasured_ = true;
    AppliedPose applied_;
    // The frame being worked on (a frame is large): made once, reused by every run.
    std::unique_ptr<QueuedFrame> frame_;
};

}  // namespace orra::pose
