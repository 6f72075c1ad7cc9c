// One frame-production run for one queued frame: the queue drained under its lock, the frame
// through the pose pipeline (rigid body, units, Euler angles, unwrap, Kalman smoothing, scale,
// enables, offset), radians, the six channel stores and the applied pose. The session runs the
// pipeline's stages with the capture side's single-precision rounding between them, as the
// plug-in's and the standalone server's sessions do. Only the run is timed: queuing the frame
// is the tracking client's cost.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

#include "capture/CapChannelTable.h"
#include "capture/CapProtocol.h"
#include "capture/HostlessCaptureSession.h"
#include "capture/PoseChannels.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"
#include "pose/PoseSettings.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"

namespace {

using namespace orra::pose;

// The pipeline as the plug-in runs it for the channels: scale, offset and smoothing all on.
PoseSettings pipelineSettings() {
    PoseSettings settings;
    settings.rigidBodyId = 1;
    settings.scale[0] = settings.scale[1] = settings.scale[2] = 1.5f;
    settings.offset[0] = 10.0;
    settings.offset[1] = -20.0;
    settings.offset[2] = 30.0;
    return settings;
}

class PipelineSession : public HostlessCaptureSession {
  public:
    PipelineSession()
        : HostlessCaptureSession(pipelineSettings(), 1000.0 * kMillimetresToCentimetres, false),
          queue_(100, true, &lock_) {}

    bool stopRequested() const override { return false; }
    bool timingEnabled() const override { return false; }
    FrameQueue* frameQueue() override { return &queue_; }

    FrameQueue& queue() { return queue_; }

  private:
    MutexSyncObject lock_;
    FrameQueue queue_;
};

void BM_FrameProductionOneQueuedFrame(benchmark::State& state) {
    // The smoothers' first-frame reset reports go nowhere.
    SetCapLocalLineHandler([](int, const char*) {});
    PipelineSession session;
    CapChannelTable table;
    PoseChannels channels;
    channels.createPoseChannels(table, nullptr);
    FrameProduction production;

    // Five bodies, the selected one last, turning about a tilted axis while it moves: the
    // smoothers and the unwrap see a changing pose every run.
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->rigidBodyCount = 5;
    for (int b = 0; b < 5; ++b) {
        frame->rigidBodies[b].id = 5 - b;
        frame->rigidBodies[b].qw = 1.0f;
    }
    RigidBodyData& body = frame->rigidBodies[4];
    int64_t produced = 0;
    int32_t number = 0;
    for (auto _ : state) {
        const double angle = 0.01 * number;
        frame->frameNumber = number++;
        body.x = static_cast<float>(std::sin(angle));
        body.y = 1.5f;
        body.z = static_cast<float>(std::cos(angle));
        body.qx = static_cast<float>(0.6 * std::sin(angle / 2.0));
        body.qy = static_cast<float>(0.8 * std::sin(angle / 2.0));
        body.qz = 0.0f;
        body.qw = static_cast<float>(std::cos(angle / 2.0));
        session.queue().Push(*frame);
        const auto start = std::chrono::steady_clock::now();
        const int result = production.run(session, table, channels, nullptr, "Halcyra");
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        produced += result == 0 ? 1 : 0;
    }
    const orra::pose::AppliedPose applied = session.appliedPose();
    benchmark::DoNotOptimize(applied.positionCm[0]);
    if (produced != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("a run stored no values");
    }
    SetCapLocalLineHandler(nullptr);
}
BENCHMARK(BM_FrameProductionOneQueuedFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A run that finds nothing queued, as whenever the host asks faster than the stream runs: the
// queue's lock taken and released, no values stored.
void BM_FrameProductionNothingQueued(benchmark::State& state) {
    PipelineSession session;
    CapChannelTable table;
    PoseChannels channels;
    channels.createPoseChannels(table, nullptr);
    FrameProduction production;
    int64_t produced = 0;
    for (auto _ : state) {
        produced += production.run(session, table, channels, nullptr, "Halcyra") == 0 ? 1 : 0;
    }
    if (produced != 0) {
        state.SkipWithError("a run without frames stored values");
    }
}
BENCHMARK(BM_FrameProductionNothingQueued)->Unit(benchmark::kMicrosecond);

}  // namespace
