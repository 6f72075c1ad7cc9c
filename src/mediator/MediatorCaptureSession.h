#pragma once

// The capture server's view of the plug-in's session: the Mediator's camera, controllers, frame
// queue and pose runner, run with the channel options. One per capture-server thread; every call
// from that thread (see CaptureSession).

#include "capture/CaptureSession.h"

class Mediator;

class MediatorCaptureSession : public CaptureSession {
  public:
    explicit MediatorCaptureSession(Mediator& mediator) : mediator_(mediator) {}

    bool stopRequested() const override;
    bool timingEnabled() const override;
    bool hasCamera() const override;
    void pollControllers() override;
    void processControllerActions() override;
    orra::pose::DrainResult drainFrames(bool cameraChosen, orra::pose::PoseSink& sink) override;
    bool trackingSuspended() const override;
    orra::pose::AppliedPose appliedPose() const override;

  private:
    Mediator& mediator_;
};
