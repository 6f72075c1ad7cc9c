#pragma once

// A UDP/IPv4 socket: a thin owner of the platform handle. Addresses are IPv4 in network byte
// order (as a socket address holds them); ports are in host order. Every call that fails
// returns false (or -1) and leaves the platform error for LastSocketError().

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orra::platform {

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Open();
    bool IsOpen() const { return fd_ >= 0; }

    bool SetReuseAddress(bool on);
    bool SetBroadcast(bool on);
    bool SetSendBufferSize(int bytes);
    bool SetReceiveBufferSize(int bytes);
    // A ReceiveFrom that waits longer than timeout fails with EAGAIN; 0 waits for ever.
    bool SetReceiveTimeout(std::chrono::milliseconds timeout);
    // The receive buffer the system granted, in the same sense as the size that was asked for.
    bool GetReceiveBufferSize(int* bytes) const;
    bool Bind(uint32_t address, uint16_t port);
    // Joins the group on the interface that holds interfaceAddress.
    bool JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress);
    // Multicast datagrams sent from this socket leave through interfaceAddress.
    bool SetMulticastInterface(uint32_t interfaceAddress);
    bool SetMulticastLoop(bool on);
    bool LocalAddress(uint32_t* address, uint16_t* port) const;

    // 1 when a datagram can be read, 0 when the time passed, -1 on error.
    int WaitReadable(std::chrono::milliseconds timeout) const;
    // Bytes received (one datagram, cut to capacity), or -1.
    long ReceiveFrom(void* buffer, size_t capacity, uint32_t* fromAddress, uint16_t* fromPort);
    // Bytes sent, or -1.
    long SendTo(const void* data, size_t bytes, uint32_t address, uint16_t port);

    // Shuts both directions down and closes. False when a step failed (the socket is closed
    // anyway). Closing a closed socket does nothing and succeeds.
    bool Close();

  private:
    int fd_ = -1;
};

// Dotted-decimal text to a network-order address; false for anything else.
bool ParseIpv4(const char* text, uint32_t* address);
// Dotted decimal, first byte first.
void FormatIpv4(uint32_t address, char* text, size_t capacity);

}  // namespace orra::platform
