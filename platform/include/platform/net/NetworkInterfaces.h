#pragma once

// The machine's network adapters, its own name and addresses, and reverse look-ups.
// IPv4 addresses are in network byte order.

#include <cstdint>
#include <string>
#include <vector>

namespace orra::platform {

struct NetworkAdapter {
    unsigned index = 0;  // the system's interface index
    std::string name;
    uint32_t firstIpv4 = 0;  // the adapter's first IPv4 address
};

// Adapters that have an IPv4 address, in the system's order. False when the list cannot be read.
bool ListAdapters(std::vector<NetworkAdapter>* adapters);

// The index of the interface the system would send through to reach server. False when no
// route is known.
bool BestInterfaceIndex(uint32_t server, unsigned* index);

enum class HostAddressResult {
    Ok,
    NameNotResolved,  // the computer's own name could not be resolved
};

// The IPv4 addresses of the computer's own host name, at most maxCount, in resolver order.
HostAddressResult HostAddresses(std::vector<uint32_t>* addresses, size_t maxCount);

// The computer's own host name; empty when it cannot be read.
std::string ComputerName();

// The name registered for address (reverse look-up). False when there is none.
bool ReverseLookup(uint32_t address, std::string* name);

}  // namespace orra::platform
