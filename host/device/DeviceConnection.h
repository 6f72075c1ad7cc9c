#pragma once
// One connection of the host's device client to a capture server: finding the server by its
// name, the TCP stream, and the exchange of one request for its reply with the server's message
// packets read on the way. Every wait is bounded by the time-outs given, so a silent or slow
// server holds the host's main thread for at most that long; every failure leaves the connection
// closed with the reason in *why.
//
// Main thread of the host only (as all of the device client).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceProtocol.h"
#include "DeviceStream.h"
#include "platform/net/TcpSocket.h"

namespace standin::device {

struct ConnectionTimeouts {
    // Connecting to one address. A local server answers at once; this bounds a remote
    // "host:port" that never does.
    std::chrono::milliseconds connect{5000};
    // From sending a request to its whole reply. The server answers within one run of frame
    // production, which may wait up to half a second for its frame queue; a loaded machine gets
    // ten times that.
    std::chrono::milliseconds reply{5000};
};

// Where a server name leads. A name with a colon is "host:port" (an empty host is this machine);
// any other name is looked up in the shared name table (SharedMemory::nameTableName()), whose
// layout the server side writes: a uint32 in-use mask in host order at offset 0, then 32 slots of
// 110 bytes at offset 4, each a 108-byte zero-terminated name and a uint16 port in network order.
// A local server listens on this machine's loopback address of the family MAYA_IP_TYPE selects.
struct Endpoint {
    std::vector<std::string> addresses;  // numeric, tried in order
    std::uint16_t port = 0;
};
int findEndpoint(const std::string& server, Endpoint* endpoint, std::string* why);

class DeviceConnection {
  public:
    using MessageHandler = std::function<void(const ServerMessage&)>;

    DeviceConnection() = default;
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    bool isOpen() const { return stream_ != nullptr && stream_->isOpen(); }

    // Finds the server and connects. 0, or -1 with *why.
    int open(const std::string& server, const ConnectionTimeouts& timeouts, std::string* why);
    // Takes a socket that is already connected (tests drive the reading through a local pair).
    void adopt(orra::platform::TcpSocket socket, const ConnectionTimeouts& timeouts);
    // Takes any stream to read and write through (fuzzing reads bytes held in memory); the
    // connection owns it until it closes. A null stream leaves the connection closed.
    void adopt(std::unique_ptr<DeviceStream> stream, const ConnectionTimeouts& timeouts);

    // Message packets that arrive while a reply is awaited or drained go here. A handler that
    // closes this connection ends the exchange or drain under way with -1.
    void onMessage(MessageHandler handler) { onMessage_ = std::move(handler); }

    // Sends code with payload, then reads until the reply of the same code, handing on message
    // packets. A reply longer than maxReplyBytes, any other code, a message packet that does not
    // parse or a stream that ends or stalls closes the connection: -1 with *why. 0 with the reply
    // payload in *reply.
    int exchange(std::int32_t code, const std::vector<std::uint8_t>& payload,
                 std::size_t maxReplyBytes, std::vector<std::uint8_t>* reply, std::string* why);

    // Reads the message packets that have arrived, without waiting for more, so a server's
    // reports never pile up unread. Anything else, or the end of the stream, closes the
    // connection: -1 with *why.
    int drain(std::string* why);

    // Reads the reports that arrived, sends CAP_QUIT and closes once the server has closed its
    // side (waiting a second at most). A connection that fails on the way is just closed.
    void quit();
    void close() {
        stream_.reset();
        clearInbox();
    }

  private:
    using Clock = std::chrono::steady_clock;

    int sendAll(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline,
                std::string* why);
    // Takes bytes from the inbox first; what is still missing is read as it arrives: a part
    // shorter than the inbox is read through it, as much as has come, so a reply and the reports
    // before it usually take one read between them.
    int readExactly(std::uint8_t* into, std::size_t bytes, Clock::time_point deadline,
                    std::string* why);
    // Moves up to bytes from the inbox into into; returns how many.
    std::size_t takeFromInbox(std::uint8_t* into, std::size_t bytes);
    void clearInbox() { inboxStart_ = inboxEnd_ = 0; }
    // Reads the payload of a message packet whose header was read.
    int readMessage(const Header& header, Clock::time_point deadline, std::string* why);
    int failed(std::string* why, const std::string& text);

    // Bytes read from the stream but not taken yet: inbox_[inboxStart_, inboxEnd_).
    static constexpr std::size_t kInboxBytes = 4096;

    std::unique_ptr<DeviceStream> stream_;  // null while closed
    ConnectionTimeouts timeouts_;
    MessageHandler onMessage_;
    std::vector<std::uint8_t> inbox_;  // kInboxBytes once the first read needs it
    std::size_t inboxStart_ = 0;
    std::size_t inboxEnd_ = 0;
};

}  // namespace standin::device
