/*
 * Keeps the pose and action settings behind one mutex, so each getter returns a whole copy and
 * each setter makes one change under that lock, most of them through editPose. setScale also reads
 * the pose runner's last position before taking the lock, so that with scaleUpdatesOffset it can
 * move the offset and keep the camera in place. The latency compensation is an atomic, clamped as
 * it is stored and set without the lock.
 */
#include "mediator/SessionSettings.h"

#include "pose/PoseRunner.h"

// Returns a copy taken under the lock, so the caller gets one consistent snapshot while other
// threads go on editing.
PoseSettings SessionSettings::pose() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pose_;
}

void SessionSettings::setRigidBodyId(int32_t id) {
    editPose([id](PoseSettings& s) { s.rigidBodyId = id; });
}

void SessionSettings::setPositionEnabled(int axis, bool enabled) {
    editPose([axis, enabled](PoseSettings& s) {
        // Maps the axis index to its field, so one range check covers all three flags and flags is
        // never indexed out of bounds.
        bool* const flags[3] = {&s.enableX, &s.enableY, &s.enableZ};
        if (axis >= 0 && axis < 3) {
            *flags[axis] = enabled;
        }
    });
}

void SessionSettings::setRotationEnabled(int axis, bool enabled) {
    editPose([axis, enabled](PoseSettings& s) {
        bool* const flags[3] = {&s.enableYaw, &s.enablePitch, &s.enableRoll};
        if (axis >= 0 && axis < 3) {
            *flags[axis] = enabled;
        }
    });
}

void SessionSettings::setOffset(int axis, double value) {
    editPose([axis, value](PoseSettings& s) {
        if (axis >= 0 && axis < 3) {
            s.offset[axis] = value;
        }
    });
}

// All three components change in one locked edit, so a reader never sees a half-set offset.
void SessionSettings::setOffset(double x, double y, double z) {
    editPose([x, y, z](PoseSettings& s) {
        s.offset[0] = x;
        s.offset[1] = y;
        s.offset[2] = z;
    });
}

// delta must point to three doubles. It is read inside the locked edit, so concurrent calls each
// add their whole delta and none is lost.
void SessionSettings::addToOffset(const double delta[3]) {
    editPose([delta](PoseSettings& s) {
        for (int k = 0; k < 3; ++k) {
            s.offset[k] += delta[k];
        }
    });
}

std::array<double, 3> SessionSettings::offset() const {
    // Takes one snapshot, so the three components come from the same moment.
    const PoseSettings settings = pose();
    return {settings.offset[0], settings.offset[1], settings.offset[2]};
}

void SessionSettings::setSmoothTranslation(bool on) {
    editPose([on](PoseSettings& s) { s.smoothTranslation = on; });
}

void SessionSettings::setSmoothRotation(bool on) {
    editPose([on](PoseSettings& s) { s.smoothRotation = on; });
}

void SessionSettings::setTranslationSmoothing(float value) {
    editPose([value](PoseSettings& s) { s.translationSmoothing = value; });
}

void SessionSettings::setRotationSmoothing(float value) {
    editPose([value](PoseSettings& s) { s.rotationSmoothing = value; });
}

void SessionSettings::setSampleRate(double hz) {
    editPose([hz](PoseSettings& s) { s.sampleRate = hz; });
}

void SessionSettings::setScale(float x, float y, float z) {
    const float next[3] = {x, y, z};
    // The runner is asked before the lock is taken, so mutex_ is never held while calling out.
    const double* last = motion_.lastPosition();
    const double position[3] = {last[0], last[1], last[2]};
    // The switch is read under the same hold as the scale, so the pair cannot change between.
    std::lock_guard<std::mutex> lock(mutex_);
    // Each axis uses the old scale before it is overwritten. Example: old scale 1, position 10,
    // offset 0 puts the camera at 10. A new scale of 2 gives offset 0 + (1 - 2) * 10 = -10, and 2
    // * 10 - 10 is still 10.
    for (int k = 0; k < 3; ++k) {
        if (actions_.scaleUpdatesOffset) {
            // The camera sits at scale * position + offset: keep that where it is.
            pose_.offset[k] += (static_cast<double>(pose_.scale[k]) - next[k]) * position[k];
        }
        pose_.scale[k] = next[k];
    }
}

std::array<float, 3> SessionSettings::scale() const {
    const PoseSettings settings = pose();
    return {settings.scale[0], settings.scale[1], settings.scale[2]};
}

ActionSettings SessionSettings::actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

void SessionSettings::setOffsetTranslationMode(int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.offsetTranslationMode = mode;
}

void SessionSettings::setScaleUpdatesOffset(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.scaleUpdatesOffset = on;
}

void SessionSettings::setDeadZone(int32_t axisUnits) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.deadZone = axisUnits;
}

void SessionSettings::setAxisRange(int32_t range) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.axisRange = range;
}

// Needs no lock because the field is atomic. Example: -5 becomes -1 (auto), 300 becomes 250, and 0
// (off) stays as it is.
void SessionSettings::setLatencyCompensation(int32_t value) {
    latencyCompensation_ = value < kCompensationAuto    ? kCompensationAuto
                           : value > kMaxCompensationMs ? kMaxCompensationMs
                                                        : value;
}
