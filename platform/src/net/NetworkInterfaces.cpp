/*
 * Answers questions about this machine's IPv4 networking through the interface list, the resolver
 * and a throw-away UDP socket. ListAdapters and BestInterfaceIndex both walk getifaddrs: the first
 * collects one address per interface, and the second finds which interface holds a given local
 * address. HostAddresses resolves the name from ComputerName, and ReverseLookup asks for the name
 * registered for an address. No state is kept between calls.
 */
#include "platform/net/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/net/UdpSocket.h"

namespace orra::platform {

bool ListAdapters(std::vector<NetworkAdapter>* adapters) {
    // adapters is dereferenced without a check and cleared first, so a failure leaves it empty.
    adapters->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        // getifaddrs yields one entry per address, so an interface with two IPv4 addresses shows
        // up twice; comparing indexes keeps only the first. if_nametoindex gives 0 for a name it
        // no longer knows.
        unsigned index = if_nametoindex(entry->ifa_name);
        bool known = false;
        for (const NetworkAdapter& adapter : *adapters) {
            known = known || adapter.index == index;
        }
        if (known) {
            continue;  // the adapter's first IPv4 address is already listed
        }
        NetworkAdapter adapter;
        adapter.index = index;
        adapter.name = entry->ifa_name;
        // s_addr is copied as it is, so the address stays in network byte order.
        adapter.firstIpv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        adapters->push_back(adapter);
    }
    freeifaddrs(list);
    return true;
}

bool BestInterfaceIndex(uint32_t server, unsigned* index) {
    // The kernel's route choice shows in the local address of a UDP socket connected to the
    // server; no datagram is sent.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = server;
    // The port only completes the address; the route, and so the local address, depends on the
    // destination address.
    to.sin_port = htons(9);
    sockaddr_in local;
    socklen_t length = sizeof local;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    // The socket is closed before the interface walk, so the later returns hold no descriptor.
    close(fd);
    if (!ok) {
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    // Stops at the first interface that holds the chosen local address. An entry whose name no
    // longer has an index (0) does not count, and the walk goes on.
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr ==
                local.sin_addr.s_addr) {
            *index = if_nametoindex(entry->ifa_name);
            found = *index != 0;
        }
    }
    freeifaddrs(list);
    // On false, *index may still hold 0 from a matching entry whose name had no index.
    return found;
}

std::string ComputerName() {
    char name[256] = {};
    // One byte is held back and the buffer is zeroed, so the name ends in a NUL even when
    // gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0) {
        return std::string();
    }
    return name;
}

HostAddressResult HostAddresses(std::vector<uint32_t>* addresses, size_t maxCount) {
    addresses->clear();
    std::string name = ComputerName();
    if (name.empty()) {
        return HostAddressResult::NameNotResolved;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // The socket type keeps the resolver from returning each address once per protocol; any
    // duplicates left are dropped below.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0) {
        return HostAddressResult::NameNotResolved;
    }
    // Stops after maxCount distinct addresses. A maxCount of 0 leaves the list empty and still
    // returns Ok.
    for (addrinfo* entry = result; entry != nullptr && addresses->size() < maxCount;
         entry = entry->ai_next) {
        uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        bool known = false;
        for (uint32_t a : *addresses) {
            known = known || a == address;
        }
        if (!known) {
            addresses->push_back(address);
        }
    }
    freeaddrinfo(result);
    return HostAddressResult::Ok;
}

bool ReverseLookup(uint32_t address, std::string* name) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail when no name is registered, instead of returning the
    // address as text.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
        return false;
    }
    *name = host;
    return true;
}

}  // namespace orra::platform
