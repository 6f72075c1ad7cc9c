// How far the live camera is from the tracked body when the pose reaches it late, with and
// without prediction. A hand-held camera (--motion handheld, seed 1) streams at 240 Hz; each
// frame's pose goes through the pose runner as the direct update runs it (default smoothing)
// and reaches the camera `delay` after exposure. Every millisecond the pose the camera shows is
// compared with the true pose at that moment: RMS position error in mm, RMS angle error in
// degrees. With prediction the predictor takes each pose forward by the delay.
//
// Accuracy figures, not speed: the counters are the result (pos_mm, angle_deg); the time per
// iteration is one simulated minute.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "BenchSupport.h"
#include "common/HandheldMotion.h"
#include "pose/PosePredictor.h"
#include "pose/PoseRunner.h"
#include "vorlink/QueuedFrame.h"

namespace {

using orra::pose::Pose;

constexpr double kRate = 240.0;  // Hz

void quaternionFromEuler(const double degrees[3], double q[4]) {
    // R = Rz Ry Rx, as the camera takes the angles.
    const double hx = degrees[0] * orra::pose::kDegreesToRadians / 2.0;
    const double hy = degrees[1] * orra::pose::kDegreesToRadians / 2.0;
    const double hz = degrees[2] * orra::pose::kDegreesToRadians / 2.0;
    const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy),
                 cz = std::cos(hz), sz = std::sin(hz);
    q[0] = cz * cy * sx - sz * sy * cx;
    q[1] = cz * sy * cx + sz * cy * sx;
    q[2] = sz * cy * cx - cz * sy * sx;
    q[3] = cz * cy * cx + sz * sy * sx;
}

struct Errors {
    double positionMm = 0.0;
    double angleDegrees = 0.0;
};

// seconds of motion; delayMs from exposure to the camera; aheadMs the prediction (0: none).
Errors Run(double seconds, double delayMs, double aheadMs, bool smoothing) {
    const orra::tools::HandheldMotion motion(1);
    orra::pose::PoseRunner runner;
    runner.createSmoothers(2.0f, 1.0f);
    orra::pose::PoseRunInputs inputs;
    inputs.options = orra::pose::PoseRunOptions::camera();
    inputs.positionFactor = 1000.0 * orra::pose::kMillimetresToCentimetres;  // metres to cm
    inputs.settings.rigidBodyId = 1;
    inputs.settings.smoothTranslation = smoothing;
    inputs.settings.smoothRotation = smoothing;
    orra::pose::PosePredictor predictor;
    auto frame = std::make_unique<QueuedFrame>();
    frame->rigidBodies.resize(1);

    const int frames = static_cast<int>(seconds * kRate);
    const double delay = delayMs / 1000.0;
    Pose shown;
    bool showing = false;
    int next = 0;  // the next frame to reach the camera
    double sumPosition = 0.0, sumAngle = 0.0;
    long count = 0;
    // Skip the first second (the smoothers settling) when scoring.
    for (double t = 0.0; t < seconds; t += 0.001) {
        while (next < frames && next / kRate + delay <= t + 1e-12) {
            const orra::tools::HandheldPose p = motion.At(next / kRate);
            RigidBodyData& body = frame->rigidBodies[0];
            body.id = 1;
            orra::tools::CopyHandheldPose(p, body);
            frame->frameNumber = next;
            Pose pose;
            bool tr = false, rr = false;
            runner.poseFromFrame(*frame, inputs, &pose, &tr, &rr);
            predictor.add(next / kRate, pose, true);
            shown = predictor.predict(aheadMs);
            showing = true;
            ++next;
        }
        if (!showing || t < 1.0) {
            continue;
        }
        const orra::tools::HandheldPose truth = motion.At(t);
        const double dx = shown.position[0] - truth.x * 100.0;
        const double dy = shown.position[1] - truth.y * 100.0;
        const double dz = shown.position[2] - truth.z * 100.0;
        sumPosition += (dx * dx + dy * dy + dz * dz) * 100.0;  // cm² to mm²
        double q[4];
        quaternionFromEuler(shown.rotation, q);
        const double dot =
            std::fabs(q[0] * truth.qx + q[1] * truth.qy + q[2] * truth.qz + q[3] * truth.qw);
        const double angle = 2.0 * std::acos(std::min(1.0, dot)) * orra::pose::kRadiansToDegrees;
        sumAngle += angle * angle;
        ++count;
    }
    Errors errors;
    if (count > 0) {
        errors.positionMm = std::sqrt(sumPosition / count);
        errors.angleDegrees = std::sqrt(sumAngle / count);
    }
    return errors;
}

// Arguments: delay ms, prediction on (1) or off (0), smoothing on (1) or off (0).
void BM_HandheldDelayError(benchmark::State& state) {
    const double delayMs = static_cast<double>(state.range(0));
    const bool predict = state.range(1) != 0;
    const bool smoothing = state.range(2) != 0;
    Errors errors;
    for (auto _ : state) {
        errors = Run(60.0, delayMs, predict ? delayMs : 0.0, smoothing);
        benchmark::DoNotOptimize(errors);
    }
    state.counters["pos_mm"] = errors.positionMm;
    state.counters["angle_deg"] = errors.angleDegrees;
}
BENCHMARK(BM_HandheldDelayError)
    ->ArgNames({"delay_ms", "predict", "smooth"})
    ->ArgsProduct({{0, 20, 40, 80}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
