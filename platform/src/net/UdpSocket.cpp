/*
 * Wraps one IPv4 UDP descriptor, fd_, where -1 means none. Addresses cross the interface as 32-bit
 * values in network byte order, the form ParseIpv4 produces and FormatIpv4 prints; ports are in
 * host order. Open must come first, options, Bind and multicast setup follow, and Close both shuts
 * down and closes the socket.
 */
#include "platform/net/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orra::platform {
namespace {

bool SetIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// The address is stored as given, already in network order; only the port is converted.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

}  // namespace

UdpSocket::~UdpSocket() {
    Close();
}

// Any previous socket is closed first; on failure fd_ is left at -1.
bool UdpSocket::Open() {
    Close();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd_ >= 0;
}

bool UdpSocket::SetReuseAddress(bool on) {
    return SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, on);
}

bool UdpSocket::SetBroadcast(bool on) {
    return SetIntOption(fd_, SOL_SOCKET, SO_BROADCAST, on);
}

bool UdpSocket::SetSendBufferSize(int bytes) {
    return SetIntOption(fd_, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool UdpSocket::SetReceiveBufferSize(int bytes) {
    return SetIntOption(fd_, SOL_SOCKET, SO_RCVBUF, bytes);
}

// Example: 2,500 ms gives 2 s and 500,000 µs. A zero timeout means receives never time out.
bool UdpSocket::SetReceiveTimeout(std::chrono::milliseconds timeout) {
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

bool UdpSocket::GetReceiveBufferSize(int* bytes) const {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0) {
        return false;
    }
    // Linux reports twice the size it was asked for (it counts its own bookkeeping).
    *bytes = value / 2;
    return true;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port) {
    sockaddr_in a = MakeAddress(address, port);
    return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Both values are in network byte order; the interface is chosen by its IPv4 address.
bool UdpSocket::JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request;
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

bool UdpSocket::SetMulticastInterface(uint32_t interfaceAddress) {
    in_addr a;
    a.s_addr = interfaceAddress;
    return setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0;
}

bool UdpSocket::SetMulticastLoop(bool on) {
    unsigned char value = on ? 1 : 0;
    return setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof value) == 0;
}

// After binding port 0, this reports the port the system chose.
bool UdpSocket::LocalAddress(uint32_t* address, uint16_t* port) const {
    sockaddr_in a;
    socklen_t length = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return false;
    }
    *address = a.sin_addr.s_addr;
    *port = ntohs(a.sin_port);
    return true;
}

// fd_ is checked first because poll ignores negative descriptors and would report a plain timeout.
// Unlike TcpSocket's waits, a wait cut short by a signal is not retried: it returns -1 with EINTR.
// A negative timeout waits without limit.
int UdpSocket::WaitReadable(std::chrono::milliseconds timeout) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p;
    p.fd = fd_;
    p.events = POLLIN;
    p.revents = 0;
    int result = poll(&p, 1, static_cast<int>(timeout.count()));
    if (result < 0) {
        return -1;
    }
    return result > 0 ? 1 : 0;
}

// A datagram longer than capacity is cut short and the rest is discarded. Either output pointer
// may be null.
long UdpSocket::ReceiveFrom(void* buffer, size_t capacity, uint32_t* fromAddress,
                            uint16_t* fromPort) {
    sockaddr_in from;
    socklen_t length = sizeof from;
    std::memset(&from, 0, sizeof from);
    ssize_t received =
        recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (received < 0) {
        return -1;
    }
    if (fromAddress != nullptr) {
        *fromAddress = from.sin_addr.s_addr;
    }
    if (fromPort != nullptr) {
        *fromPort = ntohs(from.sin_port);
    }
    return static_cast<long>(received);
}

long UdpSocket::SendTo(const void* data, size_t bytes, uint32_t address, uint16_t port) {
    sockaddr_in to = MakeAddress(address, port);
    ssize_t sent =
        sendto(fd_, data, bytes, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return sent < 0 ? -1 : static_cast<long>(sent);
}

// errno is saved after shutdown and put back when close succeeds, so a successful close leaves
// errno as shutdown left it, while a failing close leaves its own error. fd_ is cleared in every
// case.
bool UdpSocket::Close() {
    if (fd_ < 0) {
        return true;
    }
    bool ok = true;
    // An unconnected UDP socket answers shutdown with ENOTCONN; that is not a failure here.
    if (shutdown(fd_, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        ok = false;
    }
    int saved = errno;
    if (close(fd_) != 0) {
        ok = false;
    } else {
        errno = saved;
    }
    fd_ = -1;
    return ok;
}

// Accepts only dotted-quad text; on failure the output address is left unchanged.
bool ParseIpv4(const char* text, uint32_t* address) {
    if (text == nullptr) {
        return false;
    }
    in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1) {
        return false;
    }
    *address = a.s_addr;
    return true;
}

void FormatIpv4(uint32_t address, char* text, size_t capacity) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(text, capacity, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

}  // namespace orra::platform
