#pragma once

// The six pose channels the capture server offers (PosX, PosY, PosZ in cm, RotX, RotY, RotZ in
// radians, one value each) and the frame production that fills them from the session's frame
// queue. Created once per loaded system and kept across connections; one thread at a time (the
// capture-server thread).

#include <atomic>

#include "capture/CapChannelTable.h"
#include "capture/CaptureSession.h"
#include "pose/PoseRunner.h"

class PoseChannels {
  public:
    static constexpr int kCount = 6;

    // Creates the six channels in table unless that was done before (whatever its outcome): a
    // failed channel is reported (severity 3, prefix "Lumis Orra") and its handle stays empty,
    // so storing into it is skipped.
    void createPoseChannels(CapChannelTable& table, CapSocket* socket);
    bool created() const { return created_; }
    CapChannel channel(int i) const { return channels_[i]; }

    // Stores x, y, z, rx, ry, rz into the six channels, in that order.
    void store(CapChannelTable& table, const float values[kCount]) const;
    // Stores an applied pose, its angles turned into radians.
    void storeApplied(CapChannelTable& table, const orra::pose::AppliedPose& pose) const;

    // Frame production's store: shown goes live in the channels; measured is what it was worked
    // out from (they differ while the session predicts ahead).
    void storeFrame(CapChannelTable& table, const orra::pose::AppliedPose& measured,
                    const orra::pose::AppliedPose& shown);
    // The dummy frame's store: the session's applied pose again. When that is the measured pose
    // behind a prediction, the prediction stays live instead, so the picture does not step back
    // while the host asks faster than frames come.
    void storeAgain(CapChannelTable& table, const orra::pose::AppliedPose& applied);
    // A take records the measured poses: while a prediction is live, recordMeasured puts the
    // measured pose into the channels and the next storeLive puts the prediction back.
    void recordMeasured(CapChannelTable& table) const;
    void storeLive(CapChannelTable& table) const;
    // The measured pose the channels carry, or carry behind a prediction.
    const orra::pose::AppliedPose& measured() const { return measured_; }

  private:
    bool created_ = false;
    CapChannel channels_[kCount] = {kCapNoChannel, kCapNoChannel, kCapNoChannel,
                                    kCapNoChannel, kCapNoChannel, kCapNoChannel};
    orra::pose::AppliedPose measured_;
    orra::pose::AppliedPose shown_;
    bool ahead_ = false;  // shown_ differs from measured_ and is what the channels carry
};

// One run of frame production: drains the session's frame queue, oldest frame first, through
// the session's pose runner into the channels; the runner keeps the last pose stored as the
// session's applied pose. The smoothers see every frame; a take samples the channels on its own
// clock (MayaMocapServer).
class FrameProduction {
  public:
    // 0 when at least one frame's values were stored in this run; 1 otherwise (queue empty or
    // missing, no camera, rigid body missing, tracking suspended, queue lock not obtained, or a
    // run already under way). socket and serverName serve the run's reports only.
    int run(CaptureSession& session, CapChannelTable& table, PoseChannels& channels,
            CapSocket* socket, const char* serverName);

  private:
    std::atomic<bool> busy_{false};
};

// Degrees to radians for a channel: widened, multiplied in double, rounded once to float.
float CapDegreesToRadians(float degrees);
