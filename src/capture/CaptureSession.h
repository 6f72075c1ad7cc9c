#pragma once

// What the capture server needs of the session it serves. The plug-in's Mediator implements it
// over its own state; the standalone capture server implements it without the host. The pose
// arithmetic is the session's own pose runner (the one drain loop the direct camera update runs
// too); the capture server hands it a sink that stores the poses into the channels.
//
// Threads. Every call comes from the capture-server thread, while the host's main thread may
// edit settings, the profile and the controllers and raise the stop and suspend flags. An
// implementation guards what the two threads share (the controllers, the profile and the device
// maps against the panel's edits; the settings through one snapshot per run); the flags it reads
// here are single values another thread raises.

#include "pose/PoseRunner.h"

class CaptureSession {
  public:
    virtual ~CaptureSession() = default;

    // The owner asks the capture-server thread to end (the Mediator's stopCaptureServer flag).
    // Read between waits of at most one second, before each command and while waiting for the
    // client.
    virtual bool stopRequested() const = 0;
    // Timing lines wanted (the Mediator's timing flag).
    virtual bool timingEnabled() const = 0;

    // A camera is chosen. Without one, frames are taken from the queue and dropped, and the
    // controllers are not polled.
    virtual bool hasCamera() const = 0;
    // Polls the attached controllers, then runs the actions their inputs trigger. Called once
    // per frame-production run, with a camera chosen, before the frames are drained: while live
    // through the capture server this thread is where the controllers are served. An action may
    // change settings, the camera, the live state or the profile, and may send host scripts.
    virtual void pollControllers() = 0;
    virtual void processControllerActions() = 0;

    // Drains the tracking interface's frame queue through the session's pose runner into sink
    // (channel options), with a snapshot of the settings taken now, after the actions, so a run
    // sees what they changed. Without a queue (no connection) nothing is taken.
    virtual orra::pose::DrainResult drainFrames(bool cameraChosen, orra::pose::PoseSink& sink) = 0;

    // While set (the main thread swaps cameras), poses are computed but not stored.
    virtual bool trackingSuspended() const = 0;

    // The pose last stored in the channels; the capture server resends it as its dummy frame.
    virtual orra::pose::AppliedPose appliedPose() const = 0;

    // The pose the channels show for a measured one (note: its frame): with latency compensation
    // a pose predicted ahead of it. The host records the measured poses all the same.
    virtual orra::pose::Pose shownPose(const orra::pose::PoseFrameNote& /*note*/,
                                       const orra::pose::Pose& measured) {
        return measured;
    }
    // A frame's pose has just been stored in the channels: the end of the frame's way in, for
    // the session's latency figures.
    virtual void poseStored(const QueuedFrame& /*frame*/) {}

    // The host started recording at rate samples per second (clamped): a new take.
    virtual void takeStarted(double /*rate*/) {}
    // The take took a sample of the measured pose. One call per sample the host will receive,
    // in order.
    virtual void takeSampled(const orra::pose::AppliedPose& /*sample*/) {}
};
