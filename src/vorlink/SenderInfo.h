#pragma once

#include <cstdint>

// The 264-byte identity carried by VLK_PING, VLK_KEEPALIVE and the start of VLK_SERVERINFO.
struct SenderInfo {
    char name[256] = {};              // NUL-terminated, rest zero on the wire
    uint8_t version[4] = {};          // application version, major first
    uint8_t protocolVersion[4] = {};  // protocol version, major first, minor second
};

constexpr int kSenderInfoBytes = 264;

// What this client says about itself: "VorlinkLib", 3.0.0.0, protocol 3.0.0.0.
SenderInfo ClientSenderInfo();
