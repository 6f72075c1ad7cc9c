// The capture server's command loop over arbitrary client bytes, in process: the input is what a
// client sends before it closes its side, read from memory; the server's replies are counted and
// dropped. No socket, thread or wait per input. Each input starts from a server state as new and
// one queued frame, so data requests run frame production too. What is big is made once: the
// queue and its frame, and frame production's scratch frame (a fresh one per input cost more
// than the command loop itself).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/CapMemoryStream.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/HostlessCaptureSession.h"
#include "capture/MayaMocapServer.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"

namespace {

constexpr std::size_t kMaxInputBytes = 64 * 1024;
// Record buffers up to 64 KiB (thousands of samples) are granted, larger ones refused as the
// server refuses those above its own limit: a granted 64 MiB would be most of an input's time.
constexpr int32_t kRecordBufferLimit = 64 * 1024;

// Built once: the queue holds at most the one frame an input starts with, so neither it nor the
// frame is allocated per input.
PoseSettings stillSettings() {
    PoseSettings settings;
    settings.rigidBodyId = 1;
    return settings;
}

class StillSession : public HostlessCaptureSession {
  public:
    StillSession()
        : HostlessCaptureSession(stillSettings(), 100.0, false),
          queue_(1, true, &lock_),
          frame_(std::make_unique<MocapFrameOfData>()) {
        frame_->rigidBodyCount = 1;
        frame_->rigidBodies[0].id = 1;
        frame_->rigidBodies[0].x = 0.25f;
        frame_->rigidBodies[0].qw = 1.0f;
    }
    // One frame queued and nothing applied yet, as a session that has just gone live.
    void Restart() {
        queue_.Clear();
        queue_.Push(*frame_);
        runner().restart();
    }
    bool stopRequested() const override { return false; }
    bool timingEnabled() const override { return true; }
    FrameQueue* frameQueue() override { return &queue_; }

  private:
    MutexSyncObject lock_;
    FrameQueue queue_;
    std::unique_ptr<MocapFrameOfData> frame_;
};

void Quiet(int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StillSession session;
    static CaptureServerState state;
    SetCapLocalLineHandler(&Quiet);
    session.Restart();
    state.startOver();
    state.channels = CapChannelTable(kRecordBufferLimit);
    CapMemoryStream client(data, std::min(size, kMaxInputBytes), CapMemoryStream::Output::Count);
    CaptureServerNames names;
    MayaMocapServer mocap(session, names, state);
    mocap.handleClient(client);
    return 0;
}
