#pragma once

// Takes the delay out of what the live camera shows: from the smoothed poses of the last few
// frames it estimates a velocity and an angular velocity, and moves the newest pose forward by
// the delay, the position along the velocity and the rotation by integrating the angular
// velocity as a quaternion. Only the live camera sees the result; a take keeps the measured
// poses.
//
// Limits. A pose that was held over a dropout, a gap in the frames or a step further than the
// body can move between two frames (a jump: a reacquired body, a server restart, an offset
// reset) forgets the history, and nothing is predicted until a few frames agree again. The
// velocities are capped, and so is how far ahead the pose is taken.
//
// Not thread-safe: the thread that runs the pose runner owns it.

#include <cstddef>
#include <vector>

#include "pose/PosePipeline.h"

namespace orra::pose {

struct PredictionLimits {
    // The velocities are fitted over the poses of this last stretch of time.
    double historySeconds = 0.03;
    // Poses needed in the history before anything is predicted.
    int minimumPoses = 3;
    // Frames further apart than this are a dropout.
    double maximumGapSeconds = 0.1;
    // A step between two frames beyond this speed (plus the slack) is a jump, and a fitted
    // velocity beyond it is cut to it.
    double maximumSpeedCmPerSecond = 1000.0;
    double jumpSlackCm = 1.0;
    double maximumTurnDegreesPerSecond = 1080.0;
    double jumpSlackDegrees = 2.0;
    // Furthest ahead a pose is ever taken.
    double maximumAheadMs = 250.0;
};

class PosePredictor {
  public:
    explicit PosePredictor(const PredictionLimits& limits = PredictionLimits());

    // One smoothed pose (cm; degrees, X then Y then Z about fixed axes, as the camera takes them)
    // at seconds on the frames' clock. tracked false: the pose was held over a dropout.
    void add(double seconds, const Pose& pose, bool tracked);
    // The newest pose taken aheadMs forward; the newest pose itself while there is no estimate
    // or aheadMs is not above 0. The angles stay within a half turn of the newest pose's.
    Pose predict(double aheadMs) const;
    // Whether predict() moves the pose (enough agreeing poses since the last reset).
    bool hasEstimate() const { return estimate_; }
    // cm/s and degrees/s of the current estimate (0 without one).
    const double* velocityCmPerSecond() const { return velocity_; }
    const double* angularVelocityDegreesPerSecond() const { return angularVelocity_; }
    void reset();

  private:
    struct Entry {
        double seconds;
        double position[3];  // cm
        double rotation[4];  // unit quaternion x, y, z, w
    };
    void fit();

    PredictionLimits limits_;
    std::vector<Entry> history_;  // oldest first, within historySeconds of the newest
    std::vector<double> turns_;   // scratch of fit(): each pose's rotation vector
    Pose newest_;
    bool haveNewest_ = false;
    bool estimate_ = false;
    double velocity_[3] = {0.0, 0.0, 0.0};         // cm/s
    double angularVelocity_[3] = {0.0, 0.0, 0.0};  // degrees/s, about the fixed axes
};

}  // namespace orra::pose
