#pragma once

// The capture server's view of the plug-in's session: the Mediator's camera, controllers, frame
// queue and pose runner, run with the channel options. One per capture-server thread; every call
// from that thread (see CaptureSession).

#include "capture/CaptureSession.h"

class Mediator;
class TrackingSource;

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
    orra::pose::Pose shownPose(const orra::pose::PoseFrameNote& note,
                               const orra::pose::Pose& measured) override;
    void poseStored(const QueuedFrame& frame) override;
    void takeStarted(double rate) override;
    void takeSampled(const orra::pose::AppliedPose& sample) override;

  private:
    Mediator& mediator_;
    // Set by each drain for the poses it stores.
    const TrackingSource* source_ = nullptr;
    double aheadMs_ = 0.0;  // latency compensation, 0: off
};
