// The direct camera update: the cost of draining the frame queue, and the latency from a frame
// leaving the tracking server to the camera's setTranslation with the host's 5 ms timer.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MTimerMessage.h>

#include <standin/HostRuntime.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "VorlinkSimulator.h"
#include "mediator/Mediator.h"
#include "plugin/HostCallbacks.h"
#include "vorlink/VorlinkInterface.h"

namespace {

constexpr int kQueuedFrames = 100;
constexpr float kTimerPeriod = 0.005f;  // seconds: the host timer of the direct mode
constexpr double kLatencyRate = 240.0;  // Hz
constexpr double kLatencySeconds = 3.0;
constexpr float kUnitsToMillimeters = 10.0f;  // one server unit is one cm on the camera

// Draining 100 queued frames of one rigid body through the whole pose pipeline (the camera set
// on every frame), as one timer call does after a stall; with smoothing on (1) and off (0).
void BM_UpdateCameraDirectDrain(benchmark::State& state) {
    standin::resetHost();
    standin::setOutputEcho(false);
    VorlinkSimulatorOptions options;
    options.address = "127.0.91.7";
    options.motion = SimulatedMotion::Still;
    options.quiet = true;
    VorlinkSimulator simulator(options);
    if (!simulator.start()) {
        state.SkipWithError(simulator.error().c_str());
        return;
    }
    QTemporaryDir dir;
    auto m = std::make_unique<Mediator>(
        orra::platform::SettingsStore(dir.filePath("MayaPlugin.conf").toStdString()));
    if (m->connect(options.address, "127.0.0.1", 0) != 0) {
        state.SkipWithError("cannot connect to the simulator");
        return;
    }
    // The queue is filled by the benchmark alone.
    dynamic_cast<VorlinkInterface&>(*m->tracking().source())
        .GetClient()
        .SetDataHandler(nullptr, nullptr);
    FrameQueue& queue = m->tracking().source()->GetFrameQueue();
    standin::createCamera("vcam", "vcamShape");
    (void)m->selectCamera("vcamShape");
    m->settings().setSmoothTranslation(state.range(0) != 0);
    m->settings().setSmoothRotation(state.range(0) != 0);

    std::vector<std::unique_ptr<MocapFrameOfData>> frames;
    for (int i = 0; i < kQueuedFrames; ++i) {
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = 1;
        RigidBodyData& body = frame->rigidBodies[0];
        body.id = 1;
        body.x = 1.0f + 0.01f * i;
        body.y = 1.5f;
        body.z = 2.0f;
        body.qx = 0.1f;
        body.qy = 0.2f;
        body.qz = 0.0f;
        body.qw = std::sqrt(1.0f - 0.05f);
        frames.push_back(std::move(frame));
    }
    int32_t frameNumber = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& frame : frames) {
            frame->frameNumber = ++frameNumber;
            queue.Push(*frame);
        }
        state.ResumeTiming();
        m->updateCameraDirect();
    }
    state.SetItemsProcessed(state.iterations() * kQueuedFrames);
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kQueuedFrames),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    m.reset();
    simulator.stop();
}
BENCHMARK(BM_UpdateCameraDirectDrain)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Send times of the streamed frames, by frame index; written on the client's receiving thread.
struct LatencyProbe {
    VorlinkInterface* interface = nullptr;
    int32_t startFrame = 1;
    std::vector<std::atomic<uint64_t>> sentNs;  // steady clock, from the frame's host stamp
    int64_t lastSeen = 0;                       // last frame index seen on the camera
    MObject transform;
    std::vector<double> latenciesUs;
};
LatencyProbe* probe = nullptr;

// Notes when each frame arrived from the simulator, then queues it as the interface does.
void probeDataHandler(MocapFrameOfData* frame, void* user) {
    const int64_t index = static_cast<int64_t>(frame->frameNumber) - probe->startFrame;
    if (index >= 0 && index < static_cast<int64_t>(probe->sentNs.size())) {
        probe->sentNs[index].store(frame->hostStamps[0], std::memory_order_relaxed);
    }
    VorlinkInterface::DataHandler(frame, user);
}

// The host timer: the plug-in's TimerCB, then a look at where it put the camera. Every frame
// it moved past was set during this call.
void probeTimer(float elapsed, float last, void* clientData) {
    TimerCB(elapsed, last, clientData);
    const uint64_t now = orra::bench::SteadyNanoseconds();
    double x = 0.0;
    standin::getAttribute(probe->transform, "translateX", &x);
    const int64_t seen = std::llround(x);  // frame index + 1
    const int64_t known = static_cast<int64_t>(probe->sentNs.size());
    for (int64_t k = probe->lastSeen + 1; k <= seen && k <= known; ++k) {
        const uint64_t sent = probe->sentNs[k - 1].load(std::memory_order_relaxed);
        if (sent != 0 && now > sent) {
            probe->latenciesUs.push_back(static_cast<double>(now - sent) / 1000.0);
        }
    }
    probe->lastSeen = std::max(probe->lastSeen, seen);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// A frame's way from the simulator's socket through the client, the queue and the timer's
// direct update to the camera, at 240 Hz, live in real time.
void BM_FrameToCameraLatency(benchmark::State& state) {
    standin::resetHost();
    standin::setOutputEcho(false);
    const int frames = static_cast<int>(kLatencyRate * (kLatencySeconds + 2.0));
    VorlinkSimulatorOptions options;
    options.address = "127.0.91.8";
    options.rate = kLatencyRate;
    options.unitsToMillimeters = kUnitsToMillimeters;
    options.quiet = true;
    // Frame k puts the body at x = k + 1: the camera tells which frame reached it.
    for (int k = 0; k < frames; ++k) {
        SimulatedPose pose;
        pose.frame = k;
        pose.id = 1;
        pose.x = static_cast<float>(k + 1);
        pose.y = 1.0f;
        pose.z = 1.0f;
        options.motionRows.push_back(pose);
    }
    VorlinkSimulator simulator(options);
    if (!simulator.start()) {
        state.SkipWithError(simulator.error().c_str());
        return;
    }
    Mediator& m = Mediator::instance();
    if (m.connect(options.address, "127.0.0.1", 0) != 0) {
        state.SkipWithError("cannot connect to the simulator");
        return;
    }
    m.settings().setSmoothTranslation(false);
    m.settings().setSmoothRotation(false);
    LatencyProbe local;
    local.interface = &dynamic_cast<VorlinkInterface&>(*m.tracking().source());
    local.sentNs = std::vector<std::atomic<uint64_t>>(frames);
    standin::createCamera("vcam", "vcamShape");
    local.transform = standin::findNode("vcam");
    (void)m.selectCamera("vcamShape");
    probe = &local;
    local.interface->GetClient().SetDataHandler(probeDataHandler, local.interface);
    m.tracking().flushFrameQueue();
    if (m.liveMode().goLive() != 0) {
        state.SkipWithError("cannot go live");
        return;
    }
    MStatus status;
    MTimerMessage::addTimerCallback(kTimerPeriod, probeTimer, nullptr, &status);

    for (auto _ : state) {
        standin::runFor(kLatencySeconds);
    }
    (void)m.liveMode().leaveLive();
    m.disconnect();
    simulator.stop();
    standin::resetHost();
    probe = nullptr;

    state.counters["frames"] = static_cast<double>(local.latenciesUs.size());
    state.counters["p50_us"] = percentile(local.latenciesUs, 0.50);
    state.counters["p99_us"] = percentile(local.latenciesUs, 0.99);
    state.counters["max_us"] = percentile(local.latenciesUs, 1.0);
}
BENCHMARK(BM_FrameToCameraLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
