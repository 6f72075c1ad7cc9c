// A command-socket datagram as the client reads it: the header, then the payload it announces
// through every reader of the small messages (server information, sender identity, a request's
// float answer). The payload is a private copy of exactly that many bytes, so any read past it
// is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vorlink/HostInfo.h"
#include "vorlink/SenderInfo.h"
#include "vorlink/VorlinkMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t id = 0;
    uint16_t bytes = 0;
    if (!ReadMessageHeader(data, size, &id, &bytes)) {
        return 0;
    }
    if (static_cast<size_t>(bytes) + kMessageHeaderBytes > size) {
        __builtin_trap();
    }
    std::unique_ptr<uint8_t[]> payload(new uint8_t[bytes > 0 ? bytes : 1]);
    std::memcpy(payload.get(), data + kMessageHeaderBytes, bytes);

    // What the client knew before stays when the payload is refused.
    HostInfo info;
    info.hostApp[0] = 'k';
    info.clockFrequency = 7;
    if (ReadServerInfo(payload.get(), bytes, &info)) {
        if (std::memchr(info.hostApp, '\0', sizeof info.hostApp) == nullptr ||
            info.connectionInfoValid != (bytes == kServerInfoWithConnectionBytes) ||
            (!info.connectionInfoValid && info.clockFrequency != 0)) {
            __builtin_trap();
        }
    } else if (bytes >= kSenderInfoBytes || info.hostApp[0] != 'k' || info.clockFrequency != 7) {
        __builtin_trap();
    }
    SenderInfo sender;
    if (ReadSenderInfo(payload.get(), bytes, &sender) &&
        std::memchr(sender.name, '\0', sizeof sender.name) == nullptr) {
        __builtin_trap();
    }
    float answer = 0.0f;
    if (ReadFloatAnswer(payload.get(), bytes, &answer) != (bytes >= 4)) {
        __builtin_trap();
    }
    return 0;
}
