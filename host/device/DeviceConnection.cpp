/*
 * Finds a capture server and talks to it over TCP with fixed-size headers, requests, replies and
 * unrequested message packets. findEndpoint turns "host:port" into addresses, or looks up a bare
 * name in a shared-memory table that other processes publish. open connects to the first address
 * that answers and wraps the socket in a TcpDeviceStream; adopt takes a stream made elsewhere.
 * exchange sends one request and waits for its reply, handing interleaved message packets to
 * onMessage_; drain handles packets that arrive with no request; quit ends the session politely.
 * All reads go through an inbox buffer kept across calls, so bytes that arrive after one packet
 * wait there for the next read.
 */
#include "DeviceConnection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/SharedMemory.h"

namespace standin::device {
namespace {

using orra::platform::IpFamily;
using orra::platform::IpFamilyFromEnvironment;
using orra::platform::SharedMemory;
using orra::platform::TcpSocket;

// The name table starts with a 32-bit mask of used slots, followed by 32 slots of 110 bytes. Each
// slot holds a NUL-padded name of up to 108 bytes and then a two-byte big-endian port. Slot n
// starts at byte 4 + 110 * n, so slot 3 starts at byte 334.
constexpr int kNameSlots = 32;
constexpr std::size_t kSlotsOffset = 4;
constexpr std::size_t kSlotBytes = 110;
constexpr std::size_t kSlotNameBytes = 108;

// A server that floods message packets cannot keep one drain going for ever.
constexpr int kMostMessagesPerDrain = 1024;
// After a quit the server says goodbye and closes; that is awaited this long at most, and what
// it sends meanwhile is read up to this much.
constexpr std::chrono::milliseconds kQuitLinger{1000};
constexpr std::size_t kMostBytesAfterQuit = 64 * 1024;

// The loopback address follows the IP family the environment selects, so named servers and ":port"
// use the same family as resolved hosts.
const char* loopbackAddress() {
    return IpFamilyFromEnvironment() == IpFamily::V6 ? "::1" : "127.0.0.1";
}

// The connection to a capture server: it owns the socket and closes it when it goes.
class TcpDeviceStream final : public DeviceStream {
  public:
    explicit TcpDeviceStream(TcpSocket socket) : socket_(std::move(socket)) {}

    bool isOpen() const override { return socket_.IsOpen(); }
    int waitReadable(std::chrono::microseconds timeout) const override {
        return socket_.WaitReadable(timeout);
    }
    int waitWritable(std::chrono::microseconds timeout) const override {
        return socket_.WaitWritable(timeout);
    }
    long receive(void* buffer, std::size_t capacity) override {
        return socket_.Receive(buffer, capacity);
    }
    long send(const void* data, std::size_t bytes) override { return socket_.Send(data, bytes); }
    bool shutdownSend() override { return socket_.ShutdownSend(); }

  private:
    TcpSocket socket_;
};

// fail only stores the reason and returns -1. DeviceConnection::failed also closes the connection.
int fail(std::string* why, const std::string& text) {
    *why = text;
    return -1;
}

int lookUpName(const std::string& server, Endpoint* endpoint, std::string* why) {
    const std::string notFound = "no data server \"" + server + "\" is running";
    // A name must leave room for a terminator in its 108-byte slot, so only names of 1 to 107
    // bytes can match. A missing table reads as the same "not running" error as an unknown name.
    if (server.empty() || server.size() >= kSlotNameBytes) {
        return fail(why, notFound);
    }
    SharedMemory table;
    if (table.open(SharedMemory::nameTableName(), SharedMemory::kNameTableSize,
                   SharedMemory::OpenMode::OpenExisting) != 0) {
        return fail(why, notFound);
    }
    // Other processes write the table without a lock: a slot counts once its bit is set, and the
    // writer sets the bit only after filling the slot.
    const std::uint32_t mask =
        __atomic_load_n(reinterpret_cast<const std::uint32_t*>(table.data()), __ATOMIC_ACQUIRE);
    // Slots are searched in order, so if two slots hold the same name, the lowest-numbered one
    // wins.
    for (int slot = 0; slot < kNameSlots; ++slot) {
        if ((mask & (1u << slot)) == 0) {
            continue;
        }
        const std::uint8_t* at =
            table.data() + kSlotsOffset + kSlotBytes * static_cast<std::size_t>(slot);
        const char* name = reinterpret_cast<const char*>(at);
        if (strnlen(name, kSlotNameBytes) != server.size() ||
            std::memcmp(name, server.data(), server.size()) != 0) {
            continue;
        }
        // The port bytes are read big-endian: 0x1F then 0x90 give port 8080.
        const auto port =
            static_cast<std::uint16_t>((at[kSlotNameBytes] << 8) | at[kSlotNameBytes + 1]);
        if (port == 0) {
            return fail(why, "data server \"" + server + "\" published no port");
        }
        // A named server is always reached on the loopback address.
        endpoint->addresses = {loopbackAddress()};
        endpoint->port = port;
        return 0;
    }
    return fail(why, notFound);
}

// Only 1 to 5 plain digits are accepted, so "+80", " 80" and "" fail before strtol runs. Values 0
// and 65536 to 99999 then fail the range check.
int parsePort(const std::string& text, std::uint16_t* port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) {
        return -1;
    }
    *port = static_cast<std::uint16_t>(value);
    return 0;
}

}  // namespace

int findEndpoint(const std::string& server, Endpoint* endpoint, std::string* why) {
    // Text with no colon is a published name. Otherwise the part after the first colon must be a
    // port, and an empty host means loopback: ":9000" gives the loopback address on port 9000.
    const std::size_t colon = server.find(':');
    if (colon == std::string::npos) {
        return lookUpName(server, endpoint, why);
    }
    Endpoint found;
    if (parsePort(server.substr(colon + 1), &found.port) != 0) {
        return fail(why, "\"" + server + "\" names no port (host:port, port 1 to 65535)");
    }
    const std::string host = server.substr(0, colon);
    if (host.empty()) {
        found.addresses = {loopbackAddress()};
    } else {
        const int resolved = orra::platform::ResolveHostAddresses(
            host.c_str(), IpFamilyFromEnvironment(), &found.addresses);
        // A resolver that succeeds but returns no addresses also counts as failure. The resolver's
        // own text is added only when it reported an error.
        if (resolved != 0 || found.addresses.empty()) {
            return fail(why, "cannot find host \"" + host + "\"" +
                                 (resolved != 0 ? std::string(": ") +
                                                      orra::platform::ResolverErrorText(resolved)
                                                : std::string()));
        }
    }
    *endpoint = std::move(found);
    return 0;
}

int DeviceConnection::open(const std::string& server, const ConnectionTimeouts& timeouts,
                           std::string* why) {
    // Any earlier connection is closed first, so a failed open leaves the connection closed.
    close();
    timeouts_ = timeouts;
    Endpoint endpoint;
    if (findEndpoint(server, &endpoint, why) != 0) {
        return -1;
    }
    std::string reasons;
    TcpSocket socket;
    for (const std::string& address : endpoint.addresses) {
        if (socket.Connect(address.c_str(), endpoint.port, timeouts.connect)) {
            // Requests are small and each waits for its reply: none may sit in the send buffer.
            socket.SetNoDelay(true);
            stream_ = std::make_unique<TcpDeviceStream>(std::move(socket));
            return 0;
        }
        reasons += (reasons.empty() ? "" : "; ") + address + " port " +
                   std::to_string(endpoint.port) + ": " + std::strerror(errno);
    }
    return fail(why, "cannot connect to data server \"" + server + "\" (" + reasons + ")");
}

void DeviceConnection::adopt(TcpSocket socket, const ConnectionTimeouts& timeouts) {
    adopt(std::make_unique<TcpDeviceStream>(std::move(socket)), timeouts);
}

void DeviceConnection::adopt(std::unique_ptr<DeviceStream> stream,
                             const ConnectionTimeouts& timeouts) {
    stream_ = std::move(stream);
    timeouts_ = timeouts;
    // Bytes buffered from the previous stream do not belong to the new one and are dropped.
    clearInbox();
}

int DeviceConnection::failed(std::string* why, const std::string& text) {
    close();
    return fail(why, text);
}

// One deadline covers the whole send. Partial sends loop until every byte is out. A wait that
// times out (0) or fails (negative) closes the connection.
int DeviceConnection::sendAll(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline,
                              std::string* why) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        // A deadline that has already passed is clamped to zero, which polls once instead of
        // passing a negative timeout.
        const int ready = stream_->waitWritable(std::max(left, std::chrono::microseconds(0)));
        if (ready <= 0) {
            return failed(why, ready == 0 ? "the data server takes no requests"
                                          : std::string("send failed: ") + std::strerror(errno));
        }
        const long n = stream_->send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return failed(why, std::string("send failed: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
    return 0;
}

// The inbox holds unread bytes between inboxStart_ and inboxEnd_. It is reset as soon as it runs
// empty, so new data always lands at its start.
std::size_t DeviceConnection::takeFromInbox(std::uint8_t* into, std::size_t bytes) {
    const std::size_t taken = std::min(bytes, inboxEnd_ - inboxStart_);
    if (taken > 0) {
        std::memcpy(into, inbox_.data() + inboxStart_, taken);
        inboxStart_ += taken;
    }
    if (inboxStart_ == inboxEnd_) {
        clearInbox();
    }
    return taken;
}

int DeviceConnection::readExactly(std::uint8_t* into, std::size_t bytes, Clock::time_point deadline,
                                  std::string* why) {
    // Bytes already buffered are served first, and the socket is only waited on for the rest. A
    // request for zero bytes returns at once.
    std::size_t got = takeFromInbox(into, bytes);
    while (got < bytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        const int ready = stream_->waitReadable(std::max(left, std::chrono::microseconds(0)));
        if (ready == 0) {
            return failed(why,
                          "no reply within " + std::to_string(timeouts_.reply.count()) + " ms");
        }
        if (ready < 0) {
            return failed(why, std::string("receive failed: ") + std::strerror(errno));
        }
        // The inbox is empty here. A long part goes straight to its place; a short one through
        // the inbox, which also takes whatever came behind it.
        const std::size_t missing = bytes - got;
        // Receiving straight into the caller's buffer never reads past the part that was asked
        // for. Reading into the inbox may also pull in the start of the next packet, which is kept
        // for later.
        const bool direct = missing >= kInboxBytes;
        if (!direct && inbox_.size() < kInboxBytes) {
            inbox_.resize(kInboxBytes);
        }
        const long n = direct ? stream_->receive(into + got, missing)
                              : stream_->receive(inbox_.data(), kInboxBytes);
        if (n == 0) {
            return failed(why, "the data server closed the connection");
        }
        if (n < 0) {
            return failed(why, std::string("receive failed: ") + std::strerror(errno));
        }
        if (direct) {
            got += static_cast<std::size_t>(n);
        } else {
            // The inbox was empty, so the received bytes fill it from the start, and only the
            // missing part is copied out.
            inboxEnd_ = static_cast<std::size_t>(n);
            got += takeFromInbox(into + got, missing);
        }
    }
    return 0;
}

int DeviceConnection::readMessage(const Header& header, Clock::time_point deadline,
                                  std::string* why) {
    // A message packet must announce exactly the fixed payload size. Any other length closes the
    // connection before anything is read.
    if (header.length != static_cast<std::int32_t>(kMessagePayloadBytes)) {
        return failed(why, "message packet announces " + std::to_string(header.length) +
                               " bytes instead of 260");
    }
    std::array<std::uint8_t, kMessagePayloadBytes> payload;
    if (readExactly(payload.data(), payload.size(), deadline, why) != 0) {
        return -1;
    }
    ServerMessage message;
    // A payload that does not parse also closes the connection. The parser has already set why.
    if (device::readMessage(payload.data(), payload.size(), &message, why) != 0) {
        close();
        return -1;
    }
    // The handler is optional. Without one, message packets are read and thrown away.
    if (onMessage_) {
        onMessage_(message);
    }
    // A handler that closed the connection leaves no stream to read the rest from.
    return isOpen() ? 0 : fail(why, "closed while a message was handed on");
}

// One deadline covers the send and every read that follows, including message packets that arrive
// before the reply. A steady stream of such packets can therefore use up the reply time.
int DeviceConnection::exchange(std::int32_t code, const std::vector<std::uint8_t>& payload,
                               std::size_t maxReplyBytes, std::vector<std::uint8_t>* reply,
                               std::string* why) {
    if (!isOpen()) {
        return fail(why, "not connected");
    }
    const Clock::time_point deadline = Clock::now() + timeouts_.reply;
    if (sendAll(request(code, payload), deadline, why) != 0) {
        return -1;
    }
    for (;;) {
        std::array<std::uint8_t, kHeaderBytes> bytes;
        if (readExactly(bytes.data(), bytes.size(), deadline, why) != 0) {
            return -1;
        }
        const Header header = readHeader(bytes.data());
        if (header.code == kCodeMessage) {
            if (readMessage(header, deadline, why) != 0) {
                return -1;
            }
            continue;
        }
        // Any packet that is neither a message nor the reply to this request breaks the protocol
        // and closes the connection.
        if (header.code != code) {
            return failed(why, "reply code " + std::to_string(header.code) + " to request " +
                                   std::to_string(code));
        }
        // Checked before anything is allocated for it.
        if (header.length < 0 || static_cast<std::size_t>(header.length) > maxReplyBytes) {
            return failed(why, "reply to request " + std::to_string(code) + " announces " +
                                   std::to_string(header.length) + " bytes, at most " +
                                   std::to_string(maxReplyBytes) + " fit");
        }
        // The reply is sized to the announced length and then filled. A length of 0 gives an empty
        // reply and returns at once.
        reply->assign(static_cast<std::size_t>(header.length), 0);
        return readExactly(reply->data(), reply->size(), deadline, why);
    }
}

// Handles message packets that are already waiting, polling without blocking before each one. It
// returns 0 when nothing waits or after 1024 packets. Each packet, once begun, gets a full reply
// timeout of its own.
int DeviceConnection::drain(std::string* why) {
    if (!isOpen()) {
        return fail(why, "not connected");
    }
    for (int i = 0; i < kMostMessagesPerDrain; ++i) {
        // Bytes left in the inbox count as ready without asking the socket.
        const int ready =
            inboxStart_ < inboxEnd_ ? 1 : stream_->waitReadable(std::chrono::microseconds(0));
        if (ready == 0) {
            return 0;
        }
        // Once a message has begun to arrive, the rest of it is awaited like a reply.
        const Clock::time_point deadline = Clock::now() + timeouts_.reply;
        std::array<std::uint8_t, kHeaderBytes> bytes;
        if (ready < 0 || readExactly(bytes.data(), bytes.size(), deadline, why) != 0) {
            if (ready < 0) {
                return failed(why, std::string("receive failed: ") + std::strerror(errno));
            }
            return -1;
        }
        const Header header = readHeader(bytes.data());
        // When nothing was requested, any packet other than a message is an error and closes the
        // connection.
        if (header.code != kCodeMessage) {
            return failed(why, "unrequested reply code " + std::to_string(header.code));
        }
        if (readMessage(header, deadline, why) != 0) {
            return -1;
        }
    }
    return 0;
}

// Best effort: errors go into a discarded string. If the drain or the send fails, those paths have
// already closed the connection, so it returns early.
void DeviceConnection::quit() {
    if (!isOpen()) {
        return;
    }
    // Input left unread when a socket closes makes the close a reset, which the server may see
    // before the quit; so the reports that came meanwhile are read first, and after the quit
    // the server's own close is awaited for a moment.
    std::string ignored;
    if (drain(&ignored) != 0) {
        return;
    }
    // The whole quit, including the wait for the server's close, is limited to the shorter of the
    // reply timeout and one second.
    const Clock::time_point deadline =
        Clock::now() + std::min<std::chrono::milliseconds>(timeouts_.reply, kQuitLinger);
    if (sendAll(request(kCodeQuit), deadline, &ignored) != 0) {
        return;
    }
    // Shutting the send side tells the server no more requests follow. The loop then discards
    // input until the server closes (0), an error occurs, the deadline passes or 64 KiB have been
    // read.
    stream_->shutdownSend();
    std::array<std::uint8_t, 4096> discard;
    for (std::size_t read = 0; read < kMostBytesAfterQuit;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (stream_->waitReadable(std::max(left, std::chrono::microseconds(0))) <= 0) {
            break;
        }
        const long n = stream_->receive(discard.data(), discard.size());
        if (n <= 0) {
            break;
        }
        read += static_cast<std::size_t>(n);
    }
    // The connection is closed whichever way the wait ended.
    close();
}

}  // namespace standin::device
