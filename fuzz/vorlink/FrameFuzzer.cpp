// UnpackFrame over arbitrary payloads. The first two bytes choose the protocol version
// (major, minor); the rest is the payload. One frame is reused across inputs, as the client
// reuses its buffer, so array reuse is exercised too. A whole frame is then queued as the
// tracking interface queues it, into a reused compact frame.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vorlink/QueuedFrame.h"
#include "vorlink/UnpackFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<MocapFrameOfData> frame = std::make_unique<MocapFrameOfData>();
    if (size < 2) {
        return 0;
    }
    const uint8_t version[4] = {static_cast<uint8_t>(data[0] % 5), data[1], 0, 0};
    size_t payloadBytes = size - 2;
    if (payloadBytes > 100000) {
        payloadBytes = 100000;
    }
    // A private copy of exactly the payload, so that any read past it is caught.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[payloadBytes > 0 ? payloadBytes : 1]);
    for (size_t i = 0; i < payloadBytes; ++i) {
        payload[i] = data[2 + i];
    }
    int result = UnpackFrame(payload.get(), static_cast<int>(payloadBytes), version, frame.get());
    if (result != kUnpackFrameFailed) {
        // A whole frame: what it claims must fit its records.
        if (frame->rigidBodyCount < 0 || frame->rigidBodyCount > kMaxRigidBodies ||
            frame->deviceCount > kMaxDevices || result > static_cast<int>(payloadBytes) + 4) {
            __builtin_trap();
        }
        MocapFrameOfData copy(*frame);
        (void)copy;
        static QueuedFrame queued;
        if (!queued.Assign(*frame) ||
            queued.rigidBodies.size() != static_cast<size_t>(frame->rigidBodyCount)) {
            __builtin_trap();
        }
    }
    return 0;
}
