#pragma once

// The part of a capture session that is the same for every session without a host (the
// standalone capture server, benchmarks, fuzzing): no controllers to serve, no camera to choose
// (the client's attachments are the camera), tracking never suspended, and the applied pose kept
// here. What is left to write: stopping, timing, the frame queue and the pose pipeline.

#include <algorithm>

#include "capture/CaptureSession.h"

class HostlessCaptureSession : public CaptureSession {
  public:
    bool hasCamera() const override { return true; }
    void pollControllers() override {}
    void processControllerActions() override {}
    void beginFrameRun() override {}
    bool trackingSuspended() const override { return false; }
    void appliedPose(float pose[6]) const override { std::copy(applied_, applied_ + 6, pose); }
    void setAppliedPose(const float pose[6]) override { std::copy(pose, pose + 6, applied_); }

  private:
    float applied_[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // capture-server thread only
};
