/*
 * Fills six host channels, three positions and three rotations in radians, from measured poses,
 * and runs one pass of frame production. PoseChannels creates the channels once and then stores
 * poses into them. It keeps both the measured pose and the shown (predicted) pose, so later stores
 * can switch the channels between the two. FrameProduction::run polls controllers and then drains
 * the session's queue through a ChannelSink. The sink hands each pose to storeFrame and tells the
 * session when its frame was stored; a BusyFlag turns away a run that overlaps one already under
 * way.
 */
#include "capture/PoseChannels.h"

#include "motion/SinglePrecision.h"
#include "pose/PosePipeline.h"
#include "vorlink/QueuedFrame.h"

namespace {

constexpr char kCreationPrefix[] = "Lumis Orra";

struct ChannelSpec {
    const char* name;
    int32_t type;
    const char* failure;
};

// Listed in the order store writes: values[0..2] go to the position channels and values[3..5] to
// the rotation channels.
const ChannelSpec kChannels[PoseChannels::kCount] = {
    {"PosX", 3, "[MayaMocapServer] Error creating x channel."},
    {"PosY", 4, "[MayaMocapServer] Error creating y channel."},
    {"PosZ", 5, "[MayaMocapServer] Error creating z channel."},
    {"RotX", 6, "[MayaMocapServer] Error creating xRot channel."},
    {"RotY", 7, "[MayaMocapServer] Error creating yRot channel."},
    {"RotZ", 8, "[MayaMocapServer] Error creating zRot channel."},
};

class BusyFlag {
  public:
    // exchange returns the previous value, so only the caller that finds the flag false enters. A
    // refused caller leaves the flag alone, and the holder's destructor clears it.
    explicit BusyFlag(std::atomic<bool>& busy) : busy_(busy), entered_(!busy.exchange(true)) {}
    ~BusyFlag() {
        if (entered_) {
            busy_.store(false);
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool entered() const { return entered_; }

  private:
    std::atomic<bool>& busy_;
    const bool entered_;
};

}  // namespace

float CapDegreesToRadians(float degrees) {
    // Through the same volatile rounding as the rest of the pipeline: a plain cast can be
    // optimised into keeping the double product when the call is inlined next to its neighbours.
    return toSingle(static_cast<double>(degrees) * orra::pose::kDegreesToRadians);
}

void PoseChannels::createPoseChannels(CapChannelTable& table, CapSocket* socket) {
    // created_ is set even when some channels failed, so a later call does not retry them; their
    // handles stay kCapNoChannel.
    if (created_) {
        return;
    }
    for (int i = 0; i < kCount; ++i) {
        channels_[i] = CapCreateChannel(table, kChannels[i].name, kChannels[i].type, 1);
        if (channels_[i] == kCapNoChannel) {
            CapLog(socket, CAP_SEV_ERROR, kCreationPrefix, kChannels[i].failure);
        }
    }
    created_ = true;
}

void PoseChannels::store(CapChannelTable& table, const float values[kCount]) const {
    for (int i = 0; i < kCount; ++i) {
        // Each channel is given the address of its own element, one float per channel.
        CapStoreValues(table, channels_[i], &values[i]);
    }
}

namespace {

// Frame production's end of the pose runner: each pose goes into the six channels, angles in
// radians, as the session shows it (ahead of the measured pose with latency compensation); the
// session hears when its frame got there; smoother restarts are reported.
class ChannelSink : public orra::pose::PoseSink {
  public:
    ChannelSink(CaptureSession& session, CapChannelTable& table, PoseChannels& channels,
                CapSocket* socket, const char* serverName)
        : session_(session),
          table_(table),
          channels_(channels),
          socket_(socket),
          serverName_(serverName) {}

    bool trackingSuspended() const override { return session_.trackingSuspended(); }

    // Kept until takePose. The pose that follows is shown using this note, and frame_ is the frame
    // reported as stored.
    void noteFrame(const QueuedFrame& frame, const orra::pose::PoseFrameNote& note) override {
        frame_ = &frame;
        note_ = note;
    }

    bool takePose(int32_t frameNumber, const orra::pose::Pose& pose) override {
        // Both poses are kept so storeAgain, recordMeasured and storeLive can switch later; only
        // the shown pose reaches the channels now.
        channels_.storeFrame(
            table_, orra::pose::appliedPoseOf(frameNumber, pose),
            orra::pose::appliedPoseOf(frameNumber, session_.shownPose(note_, pose)));
        if (frame_ != nullptr) {
            session_.poseStored(*frame_);
        }
        // No pose is refused here, so every pose the runner hands over counts as taken.
        return true;
    }

    void smoothersReset(bool translation, bool rotation) override {
        if (translation) {
            CapLog(socket_, CAP_SEV_INFO, serverName_, "[MayaMocapServer]Trans Smoother Reset.");
        }
        if (rotation) {
            CapLog(socket_, CAP_SEV_INFO, serverName_, "[MayaMocapServer]Rotation Smoother Reset.");
        }
    }

  private:
    CaptureSession& session_;
    CapChannelTable& table_;
    PoseChannels& channels_;
    CapSocket* socket_;
    const char* serverName_;
    const QueuedFrame* frame_ = nullptr;  // the frame of the pose handed on next
    orra::pose::PoseFrameNote note_;
};

// Exact float comparison: any difference, however small, counts as the session predicting ahead.
bool samePose(const orra::pose::AppliedPose& a, const orra::pose::AppliedPose& b) {
    for (int k = 0; k < 3; ++k) {
        if (a.positionCm[k] != b.positionCm[k] || a.rotationDegrees[k] != b.rotationDegrees[k]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void PoseChannels::storeApplied(CapChannelTable& table, const orra::pose::AppliedPose& pose) const {
    const float values[kCount] = {
        pose.positionCm[0],
        pose.positionCm[1],
        pose.positionCm[2],
        CapDegreesToRadians(pose.rotationDegrees[0]),
        CapDegreesToRadians(pose.rotationDegrees[1]),
        CapDegreesToRadians(pose.rotationDegrees[2]),
    };
    store(table, values);
}

void PoseChannels::storeFrame(CapChannelTable& table, const orra::pose::AppliedPose& measured,
                              const orra::pose::AppliedPose& shown) {
    measured_ = measured;
    shown_ = shown;
    // ahead_ is set only when prediction actually moved the pose. When shown equals measured,
    // there is nothing to swap later.
    ahead_ = !samePose(shown, measured);
    storeApplied(table, shown);
}

void PoseChannels::storeAgain(CapChannelTable& table, const orra::pose::AppliedPose& applied) {
    // The host asked again before a new frame arrived, so the prediction stays. Any other pose
    // becomes the new measured pose, and ahead_ is cleared, so the stale shown_ is not used again.
    if (ahead_ && samePose(applied, measured_)) {
        storeApplied(table, shown_);
        return;
    }
    measured_ = applied;
    ahead_ = false;
    storeApplied(table, applied);
}

void PoseChannels::recordMeasured(CapChannelTable& table) const {
    // When not ahead, the channels already carry the measured pose, so nothing is stored.
    if (ahead_) {
        storeApplied(table, measured_);
    }
}

void PoseChannels::storeLive(CapChannelTable& table) const {
    // Undoes recordMeasured; without a live prediction, there is nothing to put back.
    if (ahead_) {
        storeApplied(table, shown_);
    }
}

int FrameProduction::run(CaptureSession& session, CapChannelTable& table, PoseChannels& channels,
                         CapSocket* socket, const char* serverName) {
    BusyFlag busy(busy_);
    if (!busy.entered()) {
        CapLog(socket, CAP_SEV_ERROR, serverName, "[MayaMocapServer] Already In Here.");
        return 1;
    }
    // Controllers are polled and acted on only while a camera exists.
    if (session.hasCamera()) {
        session.pollControllers();
        session.processControllerActions();
    }
    // Once per run, after the actions (one may change the camera), as the direct update reads it
    // once per drain: not a lock per frame.
    const bool cameraChosen = session.hasCamera();
    ChannelSink sink(session, table, channels, socket, serverName);
    // The sink lives only for this drain; it holds a pointer to a frame owned by the queue.
    const orra::pose::DrainResult result = session.drainFrames(cameraChosen, sink);
    switch (result.status) {
        case orra::pose::DrainStatus::QueueBusy:
            CapLog(socket, CAP_SEV_ERROR, serverName, "[MayaMocapServer] Cannot lock FrameQueue.");
            return 1;
        case orra::pose::DrainStatus::BodyMissing:
            // The frames behind it stay queued for the next run.
            CapLog(socket, CAP_SEV_INFO, serverName,
                   "[MayaMocapServer] Cannot find RigidBody in MocapFrameOfData.");
            return 1;
        case orra::pose::DrainStatus::UnlockFailed:
            CapLog(socket, CAP_SEV_ERROR, serverName,
                   "[MayaMocapServer] Cannot unlock FrameQueue.");
            return 1;
        case orra::pose::DrainStatus::Drained:
            break;
    }
    // Even a full drain returns 1 when no pose was applied, for example with an empty queue or
    // tracking suspended; two poses applied gives 0.
    return result.posesApplied > 0 ? 0 : 1;
}
