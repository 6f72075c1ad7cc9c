#pragma once

// What the capture server needs of the session it serves. The plug-in's Mediator implements it
// over its own state; the standalone capture server implements it without the host. The pose
// arithmetic is the session's (the same pipeline the direct camera update runs); the capture
// server drains the frame queue, hands each frame to poseFromFrame, and stores the results.
//
// Threads. Every call comes from the capture-server thread, while the host's main thread may
// edit settings, the profile and the controllers and raise the stop and suspend flags. An
// implementation guards what the two threads share (the controllers, the profile and the device
// maps against the panel's edits; the settings through one snapshot per run); the flags it reads
// here are single values another thread raises.

#include <cstdint>

#include "pose/PosePipeline.h"

class FrameQueue;
struct MocapFrameOfData;

// One frame's pose after the pipeline's last step before the host: the selected rigid body's
// position in centimetres (units, Paddock signs, smoothing, scale, enables, offset applied) and
// its three Euler angles in degrees (Paddock sign, continuity, smoothing, enables applied), each
// a single-precision value as the pipeline rounds them, and which smoothers a pending reset
// restarted (the server reports each restart). The capture server turns the angles into radians
// for the channels RotX, RotY, RotZ.
using CapturePose = orra::pose::ChannelPose;

enum class CapturePoseResult {
    Ready,             // pose filled in
    RigidBodyMissing,  // the selected rigid body is not in the frame; nothing changed
};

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

    // Takes the snapshot of the settings the pose pipeline reads (after the actions above, so a
    // run sees what they changed), once per run before its first frame.
    virtual void beginFrameRun() = 0;

    // The tracking interface's frame queue, or null while there is none (a run then finds no
    // frames). The capture server takes its lock (FrameQueueLock) around each run.
    virtual FrameQueue* frameQueue() = 0;

    // Runs the pose pipeline on one frame with the run's snapshot, updating the motion state
    // (first timestamp, last rotation, unwrap, smoothers and their reset flags). A frame without
    // the selected rigid body returns RigidBodyMissing and changes nothing.
    virtual CapturePoseResult poseFromFrame(const MocapFrameOfData& frame, CapturePose* pose) = 0;

    // While set (the main thread swaps cameras), poses are computed but not stored.
    virtual bool trackingSuspended() const = 0;

    // The six values last stored in the channels: x, y, z in cm, then the three angles in
    // radians. The capture server resends them as its dummy frame. Both calls from this thread.
    virtual void appliedPose(float pose[6]) const = 0;
    virtual void setAppliedPose(const float pose[6]) = 0;
};
