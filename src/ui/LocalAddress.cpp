#include "ui/LocalAddress.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/net/NetworkInterfaces.h"

std::string getLocalAddress() {
    std::vector<uint32_t> addresses;
    if (orra::platform::HostAddresses(&addresses, 1) != orra::platform::HostAddressResult::Ok ||
        addresses.empty()) {
        // The connect still needs a dotted address; loopback at least reaches a local server.
        return "127.0.0.1";
    }
    // The address is in network order: its bytes in memory are the dotted parts in order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&addresses.front());
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
