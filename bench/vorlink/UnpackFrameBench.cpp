/*
 * Measures how fast UnpackFrame decodes a packed frame, for two payloads: one with a single rigid
 * body and one heavy with every kind of data. Each payload is built once, before timing starts, by
 * filling a MocapFrameOfData and packing it with PackFrame. Only the decode loop is timed. Unpack
 * reuses one destination frame for every iteration and reports throughput in payload bytes.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vorlink/UnpackFrame.h"
#include "vorlink/VorlinkPacker.h"

namespace {

// These bytes go to both PackFrame and UnpackFrame, so each payload is decoded with the version it
// was packed with.
const uint8_t kVersion30[4] = {3, 0, 0, 0};

// The x coordinate grows with the id, so bodies in one frame differ. The quaternion is a quarter
// turn about y.
void Pose(RigidBodyData& body, int id) {
    body.id = id;
    body.x = 0.1f * id;
    body.y = 1.6f;
    body.z = -0.3f;
    body.qx = 0.0f;
    body.qy = 0.7071f;
    body.qz = 0.0f;
    body.qw = 0.7071f;
    body.meanError = 0.0002f;
    body.params = 1;
}

void Analog(AnalogData& analog, int id) {
    analog.id = id;
    analog.channelCount = 6;
    for (int c = 0; c < 6; ++c) {
        analog.channels[c].frameCount = 1;
        analog.channels[c].values[0] = 0.5f * c;
    }
}

std::vector<uint8_t> OneBodyPayload() {
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 1;
    frame->rigidBodyCount = 1;
    Pose(frame->rigidBodies[0], 1);
    frame->timestamp = 10.0;
    std::vector<uint8_t> payload;
    PackFrame(*frame, kVersion30, payload);
    return payload;
}

// 50 rigid bodies, 4 marker sets of 20 markers, 200 labeled markers, 2 skeletons of 20
// bodies, 4 force plates, 8 devices.
std::vector<uint8_t> HeavyPayload() {
    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 1;
    frame->markerSetCount = 4;
    for (int s = 0; s < 4; ++s) {
        MarkerSetData& set = frame->markerSets[s];
        std::strcpy(set.name, "MarkerSet");
        // Storage for the set's 20 markers is reserved before markerCount is set and the markers
        // are written.
        frame->ReserveMarkers(s, 20);
        set.markerCount = 20;
        for (int m = 0; m < 20; ++m) {
            set.markers[m][0] = set.markers[m][1] = set.markers[m][2] = 0.01f * m;
        }
    }
    frame->rigidBodyCount = 50;
    for (int b = 0; b < 50; ++b) {
        Pose(frame->rigidBodies[b], b + 1);
    }
    frame->skeletonCount = 2;
    for (int s = 0; s < 2; ++s) {
        // As with marker sets, each skeleton's body storage is reserved before its bodies are
        // filled.
        frame->ReserveSkeletonBodies(s, 20);
        frame->skeletons[s].skeletonId = s + 1;
        frame->skeletons[s].rigidBodyCount = 20;
        for (int b = 0; b < 20; ++b) {
            Pose(frame->skeletons[s].rigidBodies[b], (s + 1) * 100 + b);
        }
    }
    frame->labeledMarkerCount = 200;
    for (int m = 0; m < 200; ++m) {
        frame->labeledMarkers[m] = LabeledMarkerData{m, 0.1f, 0.2f, 0.3f, 0.014f, 0, 0.0001f};
    }
    frame->forcePlateCount = 4;
    for (int p = 0; p < 4; ++p) {
        Analog(frame->forcePlates[p], p + 1);
    }
    frame->deviceCount = 8;
    for (int d = 0; d < 8; ++d) {
        Analog(frame->devices[d], d + 1);
    }
    std::vector<uint8_t> payload;
    PackFrame(*frame, kVersion30, payload);
    return payload;
}

void Unpack(benchmark::State& state, const std::vector<uint8_t>& payload) {
    // The destination frame is made once and overwritten on each iteration, so allocation stays
    // out of the timing.
    auto frame = std::make_unique<MocapFrameOfData>();
    for (auto _ : state) {
        int consumed =
            UnpackFrame(payload.data(), static_cast<int>(payload.size()), kVersion30, frame.get());
        benchmark::DoNotOptimize(consumed);
        // A refused payload stops the benchmark with an error instead of timing failed decodes.
        if (consumed == kUnpackFrameFailed) {
            state.SkipWithError("frame refused");
            break;
        }
    }
    // Throughput is iterations times payload size. For example, 1000 iterations of a 2000-byte
    // payload report 2,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_UnpackFrameOneRigidBody(benchmark::State& state) {
    Unpack(state, OneBodyPayload());
}
BENCHMARK(BM_UnpackFrameOneRigidBody);

void BM_UnpackFrameHeavy(benchmark::State& state) {
    Unpack(state, HeavyPayload());
}
BENCHMARK(BM_UnpackFrameHeavy);

}  // namespace

BENCHMARK_MAIN();
