#pragma once

#include <cstdint>

// What the client knows of the connected tracking server. Copied out whole by
// VorlinkClient::GetHostInfo; callers clear their record before the copy.
struct HostInfo {
    bool hostPresent = false;         // the server has answered (or streamed to us, multicast)
    char hostName[256] = {};          // reverse look-up of hostIP, filled in the background
    uint8_t hostIP[4] = {};           // server IPv4 address, network order
    char hostApp[256] = {};           // server application name
    uint8_t hostVersion[4] = {};      // server application version, major first
    uint8_t protocolVersion[4] = {};  // server protocol version, major first, minor second
    uint64_t clockFrequency = 0;      // server counter ticks per second (connection info), else 0
    bool connectionInfoValid = false;
    uint16_t connectionPort = 0;        // as sent, not used
    uint8_t connectionFlag = 0;         // as sent, not used
    uint8_t connectionAddress[4] = {};  // as sent, not used
};
