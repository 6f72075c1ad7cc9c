// The capture server's command loop over arbitrary client bytes. The input is what a client
// sends before it closes its side; the server's replies are read and thrown away on another
// thread so that the server never blocks on a full socket. Each input starts from a fresh server
// state with one queued frame, so data requests run frame production too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/HostlessCaptureSession.h"
#include "capture/MayaMocapServer.h"
#include "platform/net/TcpSocket.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"

namespace {

constexpr std::size_t kMaxInputBytes = 64 * 1024;

class StillSession : public HostlessCaptureSession {
  public:
    StillSession() : queue_(100, true, &lock_) {
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = 1;
        frame->rigidBodies[0].id = 1;
        frame->rigidBodies[0].x = 0.25f;
        frame->rigidBodies[0].qw = 1.0f;
        queue_.Push(*frame);
    }
    bool stopRequested() const override { return false; }
    bool timingEnabled() const override { return true; }
    FrameQueue* frameQueue() override { return &queue_; }
    CapturePoseResult poseFromFrame(const MocapFrameOfData& frame, CapturePose* pose) override {
        if (frame.rigidBodyCount < 1) {
            return CapturePoseResult::RigidBodyMissing;
        }
        pose->position[0] = frame.rigidBodies[0].x * 100.0f;
        pose->rotation[2] = 45.0f;
        return CapturePoseResult::Ready;
    }

  private:
    MutexSyncObject lock_;
    FrameQueue queue_;
};

void Quiet(int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetCapLocalLineHandler(&Quiet);
    if (size > kMaxInputBytes) {
        size = kMaxInputBytes;
    }
    orra::platform::TcpSocket server;
    orra::platform::TcpSocket client;
    if (!orra::platform::TcpSocket::Pair(&server, &client)) {
        return 0;
    }
    std::thread peer([&client, data, size] {
        std::size_t sent = 0;
        while (sent < size) {
            const long n = client.Send(data + sent, size - sent);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        client.ShutdownSend();
        uint8_t sink[4096];
        while (client.Receive(sink, sizeof sink) > 0) {
        }
    });
    {
        StillSession session;
        CaptureServerNames names;
        auto state = std::make_unique<CaptureServerState>();
        MayaMocapServer mocap(session, names, *state);
        mocap.handleClient(server);
        server.Close();
    }
    peer.join();
    return 0;
}
