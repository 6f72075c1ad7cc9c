#pragma once

// A walking operator's hand-held camera, as a function of time: the operator walks laps of the
// volume with a step's bob and sway, pans and tilts now and then (up to 120 degrees per second),
// and the camera shakes a little. The same seed always gives the same motion, so a benchmark
// or a test can ask for the true pose at any time.
//
// Metres, Y up; heading about +Y, then tilt about the turned X, then roll about the view axis.
// The motion repeats every kPeriodSeconds, apart from the heading, which carries on from lap
// to lap.

#include <cstdint>
#include <vector>

namespace orra::tools {

struct HandheldPose {
    double x = 0.0, y = 0.0, z = 0.0;
    double qx = 0.0, qy = 0.0, qz = 0.0, qw = 1.0;
    double panDegrees = 0.0;   // heading
    double tiltDegrees = 0.0;  // up is positive
    double rollDegrees = 0.0;
};

// Writes pose into a rigid-body record (position and quaternion fields x..qw), in the record's
// single precision.
template <typename Body>
void CopyHandheldPose(const HandheldPose& pose, Body& body) {
    body.x = static_cast<float>(pose.x);
    body.y = static_cast<float>(pose.y);
    body.z = static_cast<float>(pose.z);
    body.qx = static_cast<float>(pose.qx);
    body.qy = static_cast<float>(pose.qy);
    body.qz = static_cast<float>(pose.qz);
    body.qw = static_cast<float>(pose.qw);
}

class HandheldMotion {
  public:
    static constexpr double kPeriodSeconds = 60.0;
    static constexpr double kMaxTurnDegreesPerSecond = 120.0;  // pans and tilts, each

    explicit HandheldMotion(uint64_t seed);

    HandheldPose At(double seconds) const;

  private:
    // A turn by degrees whose speed rises and falls as a raised cosine over its duration.
    struct Turn {
        double start;
        double duration;
        double degrees;
    };
    struct Wave {
        double frequency;  // Hz, whole cycles per period
        double phase;
        double amplitude;
    };
    static double TurnsAt(const std::vector<Turn>& turns, double seconds);

    std::vector<Turn> pans_;
    std::vector<Turn> tilts_;
    double panPerPeriod_ = 0.0;  // what one period's pans add up to
    double walkPhase_ = 0.0;
    double stepPhase_ = 0.0;
    std::vector<Wave> shake_[3];  // pan, tilt, roll
};

}  // namespace orra::tools
