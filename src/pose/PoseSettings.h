#pragma once

#include <cstdint>

// The settings one pose-pipeline run reads, copied whole at the start of the run so that a
// change made meanwhile on another thread shows up at the next run and never half-way through
// one (a scale of one frame with the offset of another).
struct PoseSettings {
    int32_t rigidBodyId = 0;
    bool enableX = true, enableY = true, enableZ = true;
    bool enableYaw = true, enablePitch = true, enableRoll = true;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    double offset[3] = {0.0, 0.0, 0.0};  // cm
    bool smoothTranslation = true, smoothRotation = true;
    float translationSmoothing = 2.0f;  // 0 or less: no smoothing
    float rotationSmoothing = 1.0f;
    double sampleRate = 100.0;  // Hz, as set; the rate limit reads a usable one
};
