#pragma once

// The part of a capture session that is the same for every session without a host (the
// standalone capture server, benchmarks, fuzzing): no controllers to serve, no camera to choose
// (the client's attachments are the camera), tracking never suspended, and the motion state kept
// here in a pose runner. What is left to write: stopping, timing and the frame queue.

#include "capture/CaptureSession.h"
#include "pose/PoseRunner.h"

class FrameQueue;

class HostlessCaptureSession : public CaptureSession {
  public:
    // The settings every run reads; positionFactor takes server units to cm.
    HostlessCaptureSession(const PoseSettings& settings, double positionFactor, bool paddock) {
        inputs_.settings = settings;
        inputs_.options = orra::pose::PoseRunOptions::channels();
        inputs_.positionFactor = positionFactor;
        inputs_.paddock = paddock;
        runner_.createSmoothers(settings.translationSmoothing, settings.rotationSmoothing);
    }

    // The frame queue the runs drain, or null.
    virtual FrameQueue* frameQueue() = 0;

    bool hasCamera() const override { return true; }
    void pollControllers() override {}
    void processControllerActions() override {}
    orra::pose::DrainResult drainFrames(bool cameraChosen, orra::pose::PoseSink& sink) override {
        FrameQueue* queue = frameQueue();
        if (queue == nullptr) {
            return orra::pose::DrainResult{};
        }
        inputs_.cameraChosen = cameraChosen;
        return runner_.drain(*queue, inputs_, sink);
    }
    bool trackingSuspended() const override { return false; }
    orra::pose::AppliedPose appliedPose() const override { return runner_.appliedPose(); }

    // Capture-server thread only, between runs.
    orra::pose::PoseRunner& runner() { return runner_; }

  private:
    orra::pose::PoseRunInputs inputs_;  // capture-server thread only
    orra::pose::PoseRunner runner_;     // capture-server thread only
};
