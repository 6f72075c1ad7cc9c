#include "capture/PoseChannels.h"

#include "motion/SinglePrecision.h"
#include "pose/PosePipeline.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MocapFrameOfData.h"

namespace {

constexpr char kCreationPrefix[] = "Lumis Orra";

struct ChannelSpec {
    const char* name;
    int32_t type;
    const char* failure;
};

const ChannelSpec kChannels[PoseChannels::kCount] = {
    {"PosX", 3, "[MayaMocapServer] Error creating x channel."},
    {"PosY", 4, "[MayaMocapServer] Error creating y channel."},
    {"PosZ", 5, "[MayaMocapServer] Error creating z channel."},
    {"RotX", 6, "[MayaMocapServer] Error creating xRot channel."},
    {"RotY", 7, "[MayaMocapServer] Error creating yRot channel."},
    {"RotZ", 8, "[MayaMocapServer] Error creating zRot channel."},
};

class BusyFlag {
  public:
    explicit BusyFlag(std::atomic<bool>& busy) : busy_(busy), entered_(!busy.exchange(true)) {}
    ~BusyFlag() {
        if (entered_) {
            busy_.store(false);
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool entered() const { return entered_; }

  private:
    std::atomic<bool>& busy_;
    const bool entered_;
};

}  // namespace

float CapDegreesToRadians(float degrees) {
    // Through the same volatile rounding as the rest of the pipeline: a plain cast can be
    // optimised into keeping the double product when the call is inlined next to its neighbours.
    return toSingle(static_cast<double>(degrees) * orra::pose::kDegreesToRadians);
}

void PoseChannels::createPoseChannels(CapChannelTable& table, CapSocket* socket) {
    if (created_) {
        return;
    }
    for (int i = 0; i < kCount; ++i) {
        channels_[i] = CapCreateChannel(table, kChannels[i].name, kChannels[i].type, 1);
        if (channels_[i] == kCapNoChannel) {
            CapLog(socket, CAP_SEV_ERROR, kCreationPrefix, kChannels[i].failure);
        }
    }
    created_ = true;
}

void PoseChannels::store(CapChannelTable& table, const float values[kCount]) const {
    for (int i = 0; i < kCount; ++i) {
        CapStoreValues(table, channels_[i], &values[i]);
    }
}

FrameProduction::FrameProduction() = default;
FrameProduction::~FrameProduction() = default;

int FrameProduction::run(CaptureSession& session, CapChannelTable& table,
                         const PoseChannels& channels, CapSocket* socket, const char* serverName) {
    BusyFlag busy(busy_);
    if (!busy.entered()) {
        CapLog(socket, CAP_SEV_ERROR, serverName, "[MayaMocapServer] Already In Here.");
        return 1;
    }
    if (session.hasCamera()) {
        session.pollControllers();
        session.processControllerActions();
    }
    session.beginFrameRun();
    // Once per run, after the actions (one may change the camera), as the direct update reads it
    // once per drain: not a lock per frame.
    const bool cameraChosen = session.hasCamera();

    FrameQueue* queue = session.frameQueue();
    if (queue == nullptr) {
        return 1;
    }
    // Released on every way out, an exception included.
    FrameQueueLock lock(*queue);
    if (!lock.held()) {
        CapLog(socket, CAP_SEV_ERROR, serverName, "[MayaMocapServer] Cannot lock FrameQueue.");
        return 1;
    }
    if (!frame_) {
        frame_ = std::make_unique<MocapFrameOfData>();
    }
    bool stored = false;
    while (queue->Pop(frame_.get())) {
        if (!cameraChosen) {
            continue;
        }
        CapturePose pose;
        if (session.poseFromFrame(*frame_, &pose) == CapturePoseResult::RigidBodyMissing) {
            // The frames behind it stay queued for the next run.
            CapLog(socket, CAP_SEV_INFO, serverName,
                   "[MayaMocapServer] Cannot find RigidBody in MocapFrameOfData.");
            lock.unlock();
            return 1;
        }
        if (pose.translationSmoothersReset) {
            CapLog(socket, CAP_SEV_INFO, serverName, "[MayaMocapServer]Trans Smoother Reset.");
        }
        if (pose.rotationSmoothersReset) {
            CapLog(socket, CAP_SEV_INFO, serverName, "[MayaMocapServer]Rotation Smoother Reset.");
        }
        if (session.trackingSuspended()) {
            continue;
        }
        const float values[PoseChannels::kCount] = {
            pose.position[0],
            pose.position[1],
            pose.position[2],
            CapDegreesToRadians(pose.rotation[0]),
            CapDegreesToRadians(pose.rotation[1]),
            CapDegreesToRadians(pose.rotation[2]),
        };
        channels.store(table, values);
        session.setAppliedPose(values);
        stored = true;
    }
    if (!lock.unlock()) {
        CapLog(socket, CAP_SEV_ERROR, serverName, "[MayaMocapServer] Cannot unlock FrameQueue.");
        return 1;
    }
    return stored ? 0 : 1;
}
