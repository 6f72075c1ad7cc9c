#include "common/HandheldMotion.h"

#include <algorithm>
#include <cmath>

namespace orra::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEyeHeight = 1.6;   // metres
constexpr double kLapRadiusX = 2.0;  // the walked loop, metres
constexpr double kLapRadiusZ = 1.2;
constexpr double kLapsPerPeriod = 3.0;   // about 0.5 m/s
constexpr double kStepsPerSecond = 1.8;  // whole cycles per period: 108
constexpr double kStepBob = 0.015;       // metres, up and down once a step
constexpr double kStepSway = 0.02;       // metres, side to side once every two steps
constexpr double kRollSway = 1.5;        // degrees, with the side-to-side sway
constexpr double kTurnMargin = 0.5;      // seconds kept clear at both ends of a period
// Peak speeds leave room for the shake under the 120 degrees per second.
constexpr double kPanPeakMin = 60.0;
constexpr double kPanPeakMax = 105.0;
constexpr double kTiltPeakMin = 30.0;
constexpr double kTiltPeakMax = 100.0;
constexpr double kTiltLimit = 30.0;     // degrees up or down
constexpr double kShakeDegrees = 0.05;  // per wave, three waves per axis

// splitmix64: the same numbers from the same seed on every platform.
class Numbers {
  public:
    explicit Numbers(uint64_t seed) : state_(seed) {}
    double Uniform(double low, double high) {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return low + (high - low) * static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }

  private:
    uint64_t state_;
};

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

}  // namespace

HandheldMotion::HandheldMotion(uint64_t seed) {
    Numbers numbers(seed);
    // Pans: now and then, either way, 20 to 90 degrees.
    for (double t = kTurnMargin + numbers.Uniform(0.0, 2.0);;) {
        const double degrees =
            numbers.Uniform(20.0, 90.0) * (numbers.Uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0);
        const double duration =
            2.0 * std::fabs(degrees) / numbers.Uniform(kPanPeakMin, kPanPeakMax);
        if (t + duration > kPeriodSeconds - kTurnMargin) {
            break;
        }
        pans_.push_back(Turn{t, duration, degrees});
        panPerPeriod_ += degrees;
        t += duration + numbers.Uniform(0.5, 3.0);
    }
    // Tilts: to a new angle within the limit; the last one of a period returns to level.
    double tilt = 0.0;
    for (double t = kTurnMargin + numbers.Uniform(0.0, 2.0);;) {
        const double target = numbers.Uniform(-kTiltLimit, kTiltLimit);
        const double degrees = target - tilt;
        const double duration =
            std::max(0.2, 2.0 * std::fabs(degrees) / numbers.Uniform(kTiltPeakMin, kTiltPeakMax));
        const double back = 2.0 * std::fabs(target) / kTiltPeakMin;
        if (t + duration + 0.5 + back > kPeriodSeconds - kTurnMargin) {
            if (tilt != 0.0) {
                const double home = std::max(0.2, 2.0 * std::fabs(tilt) / kTiltPeakMin);
                tilts_.push_back(Turn{kPeriodSeconds - kTurnMargin - home, home, -tilt});
            }
            break;
        }
        tilts_.push_back(Turn{t, duration, degrees});
        tilt = target;
        t += duration + numbers.Uniform(0.5, 4.0);
    }
    walkPhase_ = numbers.Uniform(0.0, 2.0 * kPi);
    stepPhase_ = numbers.Uniform(0.0, 2.0 * kPi);
    for (std::vector<Wave>& axis : shake_) {
        for (int i = 0; i < 3; ++i) {
            // Whole cycles per period between 7 and 12 Hz keep the motion periodic.
            const double cycles = std::round(numbers.Uniform(7.0, 12.0) * kPeriodSeconds);
            axis.push_back(
                Wave{cycles / kPeriodSeconds, numbers.Uniform(0.0, 2.0 * kPi), kShakeDegrees});
        }
    }
}

double HandheldMotion::TurnsAt(const std::vector<Turn>& turns, double seconds) {
    double angle = 0.0;
    for (const Turn& turn : turns) {
        if (seconds <= turn.start) {
            break;
        }
        const double u = std::min(1.0, (seconds - turn.start) / turn.duration);
        angle += turn.degrees * (u - std::sin(2.0 * kPi * u) / (2.0 * kPi));
    }
    return angle;
}

HandheldPose HandheldMotion::At(double seconds) const {
    const double laps = std::floor(seconds / kPeriodSeconds);
    const double local = seconds - laps * kPeriodSeconds;
    auto shake = [&](int axis) {
        double sum = 0.0;
        for (const Wave& w : shake_[axis]) {
            sum += w.amplitude * std::sin(2.0 * kPi * w.frequency * seconds + w.phase);
        }
        return sum;
    };
    HandheldPose pose;
    const double walk = 2.0 * kPi * kLapsPerPeriod * seconds / kPeriodSeconds + walkPhase_;
    const double step = 2.0 * kPi * kStepsPerSecond * seconds + stepPhase_;
    // Side to side across the walking direction, once every two steps.
    const double sway = kStepSway * std::sin(step / 2.0);
    const double dx = -kLapRadiusX * std::sin(walk);
    const double dz = kLapRadiusZ * std::cos(walk);
    const double length = std::hypot(dx, dz);
    pose.x = kLapRadiusX * std::cos(walk) + sway * dz / length;
    pose.z = kLapRadiusZ * std::sin(walk) - sway * dx / length;
    pose.y = kEyeHeight + kStepBob * std::cos(step);
    pose.panDegrees = laps * panPerPeriod_ + TurnsAt(pans_, local) + shake(0);
    pose.tiltDegrees = TurnsAt(tilts_, local) + shake(1);
    pose.rollDegrees = kRollSway * std::sin(step / 2.0) + shake(2);

    const double h = Radians(pose.panDegrees) / 2.0;
    const double p = Radians(pose.tiltDegrees) / 2.0;
    const double r = Radians(pose.rollDegrees) / 2.0;
    // q = yaw(Y) * pitch(X) * roll(Z)
    const double cy = std::cos(h), sy = std::sin(h);
    const double cp = std::cos(p), sp = std::sin(p);
    const double cr = std::cos(r), sr = std::sin(r);
    pose.qw = cy * cp * cr + sy * sp * sr;
    pose.qx = cy * sp * cr + sy * cp * sr;
    pose.qy = sy * cp * cr - cy * sp * sr;
    pose.qz = cy * cp * sr - sy * sp * cr;
    return pose;
}

}  // namespace orra::tools
