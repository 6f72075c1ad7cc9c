#pragma once

// A TCP stream socket, listening or connected: a thin owner of the platform handle. Ports are in
// host order. Every call that fails returns false (or -1) and leaves the platform error for
// LastSocketError(); resolver failures come back as their own code (ResolverErrorText).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/IpFamily.h"

namespace orra::platform {

// Where a listening socket accepts connections from.
enum class ListenScope {
    Loopback,    // the loopback address of the family only (127.0.0.1 or ::1)
    AnyAddress,  // every local address (passive resolution)
};

class TcpSocket {
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;

    bool IsOpen() const { return fd_ >= 0; }

    // Resolves service (a port number, "0" for any free port) in scope and family, then goes
    // through the addresses in the resolver's order: the first socket that binds is kept (the
    // others are closed). Address reuse is on, so a port whose last connection is still in
    // TIME_WAIT can be listened on again. Does not listen yet. False on failure: *resolverError
    // is the resolver's code when resolution failed (see ResolverErrorText), else 0 and the
    // platform error of the last bind is kept.
    bool BindListener(const char* service, IpFamily family, ListenScope scope, int* resolverError);
    bool Listen(int backlog);
    // The port this socket is bound to, or -1.
    int LocalPort() const;
    // Takes one pending connection into client (closing what client held).
    bool Accept(TcpSocket* client);

    // Connects to a numeric address (IPv4 or IPv6 text) and port. Closes what was open first.
    bool Connect(const char* address, uint16_t port);
    // The same, giving up after timeout (errno ETIMEDOUT), so an address that never answers
    // cannot hold the caller. The connected socket blocks as one from Connect does.
    bool Connect(const char* address, uint16_t port, std::chrono::microseconds timeout);
    // Two connected sockets of one local stream pair (tests and fuzzing).
    static bool Pair(TcpSocket* first, TcpSocket* second);

    // 1 when a read (or an accept) would not block, 0 when the time passed, -1 on error.
    // Interrupted waits are resumed with the remaining time.
    int WaitReadable(std::chrono::microseconds timeout) const;
    // 1 when a send would not block, 0 when the time passed, -1 on error.
    int WaitWritable(std::chrono::microseconds timeout) const;
    // One receive: bytes read, 0 when the peer closed, -1 on error.
    long Receive(void* buffer, size_t capacity);
    // One send (never raises a signal on a closed peer): bytes sent, or -1.
    long Send(const void* data, size_t bytes);
    // Switches send coalescing (Nagle) off or on.
    bool SetNoDelay(bool on);
    // A send that cannot make progress for this long fails with EAGAIN (0: wait for ever).
    bool SetSendTimeout(std::chrono::microseconds timeout);
    // Ends both directions at once: a send blocked elsewhere returns, later reads see the end.
    bool Shutdown();
    // Bytes waiting to be read, or -1.
    long PendingBytes() const;
    // Ends sending: the peer reads end-of-stream after what was sent.
    bool ShutdownSend();

    // Closes; closing a closed socket does nothing and succeeds.
    bool Close();

  private:
    int fd_ = -1;
};

// Whether a socket listens on port at the loopback address (127.0.0.1 or ::1, or every address),
// found by binding the port with address reuse on, which only a listener refuses: no connection
// is made, so the listener does not take the question for a client. 1 when one listens, 0 when
// none does, -1 when it cannot be told (neither family could be tried, or another error).
int LoopbackPortListened(uint16_t port);

// The system's message for a resolver error code.
const char* ResolverErrorText(int code);

// The numeric addresses (IPv4 or IPv6 text) of host for a stream connection, in the resolver's
// order, restricted to family. 0, or the resolver's error code (see ResolverErrorText).
int ResolveHostAddresses(const char* host, IpFamily family, std::vector<std::string>* addresses);

}  // namespace orra::platform
