#pragma once

// The capture server's view of the plug-in's session: the Mediator's camera, controllers, frame
// queue and motion state, and the pose pipeline the direct update runs, with the capture side's
// single-precision rounding between its stages. One per capture-server thread; every call from
// that thread (see CaptureSession).

#include "capture/CaptureSession.h"
#include "pose/PoseSettings.h"

class Mediator;

class MediatorCaptureSession : public CaptureSession {
  public:
    explicit MediatorCaptureSession(Mediator& mediator) : mediator_(mediator) {}

    bool stopRequested() const override;
    bool timingEnabled() const override;
    bool hasCamera() const override;
    void pollControllers() override;
    void processControllerActions() override;
    void beginFrameRun() override;
    FrameQueue* frameQueue() override;
    CapturePoseResult poseFromFrame(const MocapFrameOfData& frame, CapturePose* pose) override;
    bool trackingSuspended() const override;
    void appliedPose(float pose[6]) const override;
    void setAppliedPose(const float pose[6]) override;

  private:
    Mediator& mediator_;
    // The run's copy of the settings and of the connection's conversion, taken by
    // beginFrameRun().
    PoseSettings settings_;
    double positionFactor_ = 0.0;
    bool paddock_ = false;
};
