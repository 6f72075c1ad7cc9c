/*
 * Wraps one POSIX stream socket descriptor, fd_, where -1 means none; the destructor, move
 * assignment and each method that opens a new descriptor close the old one first. A server calls
 * BindListener, then Listen and Accept; a client calls Connect, which takes only numeric addresses
 * and has a variant bounded by a timeout. Failures return false or -1 with the cause in errno,
 * except resolver failures, which come back as getaddrinfo codes for ResolverErrorText. WaitFor
 * carries the timed waits.
 */
#include "platform/net/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orra::platform {
namespace {

// Any, and any value outside the enum, gives AF_UNSPEC, so getaddrinfo returns both IPv4 and IPv6
// entries.
int FamilyCode(IpFamily family) {
    switch (family) {
        case IpFamily::V4:
            return AF_INET;
        case IpFamily::V6:
            return AF_INET6;
        case IpFamily::Any:
            break;
    }
    return AF_UNSPEC;
}

bool SetIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// A numeric IPv4 or IPv6 address text and a port as a socket address; false (errno EINVAL) for
// anything else.
bool NumericAddress(const char* address, uint16_t port, sockaddr_storage* storage,
                    socklen_t* length) {
    std::memset(storage, 0, sizeof *storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
    // Both views alias one storage block, and only the family that parses is filled. IPv4 is tried
    // first: "::1" fails it and then parses as IPv6, while a host name fails both because no
    // lookup is done.
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof *v6;
        return true;
    }
    // inet_pton leaves errno untouched when it returns 0, so a value is set here for callers that
    // report errno.
    errno = EINVAL;
    return false;
}

// Waits for events on fd; interrupted waits resume with the time left. 1, 0 (time passed), -1.
int WaitFor(int fd, short events, std::chrono::microseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so each retry after EINTR waits only for the time left: a 3 s
    // wait interrupted at 1 s resumes with 2 s.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        // A deadline already passed becomes a zero wait, which is a single nonblocking check,
        // instead of a negative timespec that ppoll would reject.
        if (left.count() < 0) {
            left = std::chrono::microseconds(0);
        }
        timespec wait;
        // Example: 2,500,000 µs left gives tv_sec 2 and tv_nsec 500,000 × 1000 = 500,000,000.
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000000) * 1000;
        pollfd entry{fd, events, 0};
        const int ready = ppoll(&entry, 1, &wait, nullptr);
        if (ready > 0) {
            // An error or hang-up counts as ready too: the next call on the socket reports it.
            return 1;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without the self-move check, Close would shut the descriptor that is about to be kept.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Resolves the service (a name or a port number) with no host, tries each resulting address in
// order and keeps the first one that binds. resolverError must not be null: it holds the
// getaddrinfo code when resolution fails and 0 otherwise. Socket or bind failures leave the last
// such error in errno.
bool TcpSocket::BindListener(const char* service, IpFamily family, ListenScope scope,
                             int* resolverError) {
    Close();
    *resolverError = 0;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = FamilyCode(family);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Without AI_PASSIVE and without a node the resolver hands out the loopback addresses.
    hints.ai_flags = scope == ListenScope::AnyAddress ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(nullptr, service, &hints, &found);
    if (resolved != 0) {
        *resolverError = resolved;
        return false;
    }
    // This value remains only if the resolver's list is empty.
    int lastError = EADDRNOTAVAIL;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Lets the bind succeed while earlier connections on the port linger in TIME_WAIT; a
        // failure to set the option is ignored.
        SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) {
            fd_ = fd;
            break;
        }
        lastError = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    // Close at the top reset fd_ to -1, so fd_ is set here only when a bind succeeded.
    if (fd_ < 0) {
        errno = lastError;
        return false;
    }
    return true;
}

bool TcpSocket::Listen(int backlog) {
    return listen(fd_, backlog) == 0;
}

// Reads the bound port back from the kernel, so after binding service "0" it reports the port the
// system chose. Returns -1 on failure, and sets EAFNOSUPPORT for non-IP sockets such as those made
// by Pair.
int TcpSocket::LocalPort() const {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    errno = EAFNOSUPPORT;
    return -1;
}

// Retries when a signal interrupts the wait, and discards the peer address. The client's previous
// socket is closed only once a new one exists, so a failed accept leaves client untouched.
bool TcpSocket::Accept(TcpSocket* client) {
    int fd = -1;
    do {
        fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    client->Close();
    client->fd_ = fd;
    return true;
}

bool TcpSocket::Connect(const char* address, uint16_t port) {
    Close();
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!NumericAddress(address, port, &storage, &length)) {
        return false;
    }
    const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return false;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // close may change errno, so connect's error is saved first and then put back.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

// Starts a nonblocking connect and waits until the socket is writable or the timeout passes. It
// then reads the outcome from SO_ERROR and clears O_NONBLOCK, so later Send and Receive calls
// block just as they do after the plain Connect.
bool TcpSocket::Connect(const char* address, uint16_t port, std::chrono::microseconds timeout) {
    Close();
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!NumericAddress(address, port, &storage, &length)) {
        return false;
    }
    const int fd =
        socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        return false;
    }
    // The argument is read before close runs, so close cannot overwrite the error that is
    // reported.
    const auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return false;
    };
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // On a nonblocking socket an interrupted connect carries on in the background, so EINTR is
        // waited on just like EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) {
            return fail(errno);
        }
        // Writability only marks that the attempt finished, whether it succeeded or not. A result
        // of 0 becomes ETIMEDOUT; -1 keeps ppoll's errno.
        const int ready = WaitFor(fd, POLLOUT, timeout);
        if (ready <= 0) {
            return fail(ready == 0 ? ETIMEDOUT : errno);
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            return fail(errno);
        }
        if (error != 0) {
            return fail(error);
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(errno);
    }
    fd_ = fd;
    return true;
}

int LoopbackPortListened(uint16_t port) {
    bool triedOne = false;
    for (const char* address : {"127.0.0.1", "::1"}) {
        sockaddr_storage storage;
        socklen_t length = 0;
        if (!NumericAddress(address, port, &storage, &length)) {
            continue;
        }
        const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            continue;  // no such family here
        }
        SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        if (storage.ss_family == AF_INET6) {
            SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
        }
        const int bound = bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
        const int error = errno;
        ::close(fd);
        if (bound == 0) {
            triedOne = true;
        } else if (error == EADDRINUSE) {
            return 1;
        } else if (error != EADDRNOTAVAIL && error != EAFNOSUPPORT) {
            // Not allowed to try the port, or out of resources: nothing can be said.
            return -1;
        }
    }
    return triedOne ? 0 : -1;
}

// Makes a connected pair of local-domain stream sockets, not TCP, so TCP options and LocalPort do
// not apply to them. The old sockets of both objects are closed only after socketpair succeeds.
bool TcpSocket::Pair(TcpSocket* first, TcpSocket* second) {
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    first->Close();
    second->Close();
    first->fd_ = fds[0];
    second->fd_ = fds[1];
    return true;
}

int TcpSocket::WaitReadable(std::chrono::microseconds timeout) const {
    return WaitFor(fd_, POLLIN, timeout);
}

int TcpSocket::WaitWritable(std::chrono::microseconds timeout) const {
    return WaitFor(fd_, POLLOUT, timeout);
}

// Retries on EINTR. Returns the byte count, 0 once the peer has closed its sending side, or -1
// with errno set.
long TcpSocket::Receive(void* buffer, size_t capacity) {
    ssize_t got = -1;
    do {
        got = recv(fd_, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

// MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE signal.
// Fewer than bytes may be sent, so the caller must send the rest.
long TcpSocket::Send(const void* data, size_t bytes) {
    ssize_t sent = -1;
    do {
        sent = send(fd_, data, bytes, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
}

// Negative values become 0, which for SO_SNDTIMEO means sends never time out. Example: 1,500,000
// µs gives 1 s and 500,000 µs; a send still blocked when that time runs out fails with EAGAIN or
// EWOULDBLOCK.
bool TcpSocket::SetSendTimeout(std::chrono::microseconds timeout) {
    const long long micros = timeout.count() < 0 ? 0 : timeout.count();
    timeval value;
    value.tv_sec = static_cast<time_t>(micros / 1000000);
    value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

bool TcpSocket::Shutdown() {
    return shutdown(fd_, SHUT_RDWR) == 0;
}

bool TcpSocket::SetNoDelay(bool on) {
    return SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

long TcpSocket::PendingBytes() const {
    int bytes = 0;
    if (ioctl(fd_, FIONREAD, &bytes) != 0) {
        return -1;
    }
    return bytes;
}

bool TcpSocket::ShutdownSend() {
    return shutdown(fd_, SHUT_WR) == 0;
}

// A second call returns true at once. fd_ is cleared before close, so even a failed close leaves
// nothing to close twice.
bool TcpSocket::Close() {
    if (fd_ < 0) {
        return true;
    }
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

const char* ResolverErrorText(int code) {
    return gai_strerror(code);
}

// Returns 0 and the host's addresses as numeric text, or a getaddrinfo code with the list left
// empty. Entries that getnameinfo cannot format are skipped.
int ResolveHostAddresses(const char* host, IpFamily family, std::vector<std::string>* addresses) {
    addresses->clear();
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = FamilyCode(family);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host, nullptr, &hints, &found);
    if (resolved != 0) {
        return resolved;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0) {
            addresses->push_back(text);
        }
    }
    freeaddrinfo(found);
    return 0;
}

}  // namespace orra::platform
