#include "capture/CapProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void WriteToStandardError(int /*severity*/, const char* line) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

std::atomic<CapLocalLineHandler> gLocalLineHandler{&WriteToStandardError};

std::string ErrnoText(int error) {
    // strerrordesc_np gives no text for numbers the C library does not know, where strerror
    // would make one up ("Unknown error N").
    const char* text = error > 0 ? strerrordesc_np(error) : nullptr;
    if (text == nullptr) {
        return "(errno = " + std::to_string(error) + ")";
    }
    return text;
}

// The first send of a message carries the header and up to this much of it (with a report
// ahead of it, when one goes along): every message of a running session (data replies, reports,
// the channel info of a few dozen channels) fits whole.
constexpr std::size_t kFirstSendBytes = 4096;
constexpr std::size_t kReportBytes = kCapHeaderBytes + kCapMessagePayloadBytes;

// Sends until every byte went out or a send returned 0 or less; returns the bytes sent.
std::size_t SendAll(CapSocket& socket, const uint8_t* data, std::size_t bytes) {
    std::size_t sent = 0;
    while (sent < bytes) {
        const long n = socket.Send(data + sent, bytes - sent);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send time-out passed: the client no longer reads. Ending the connection here
            // keeps the thread from blocking on every later reply, and a stop from waiting on it.
            socket.Shutdown();
            CapWriteLocalLine(CAP_SEV_ERROR,
                              "[MayaMocapServer] The client stopped reading; its connection is "
                              "closed.");
            return sent;
        }
        if (n <= 0) {
            return sent;
        }
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

// Sends the ready bytes ahead (a whole report, or nothing) and then the message, all in one send
// as far as the first block holds them. With send coalescing off, every send is a segment of its
// own: a header sent alone, or a report sent apart from the reply it announces, wakes the client
// once more. Returns the bytes sent, ahead included.
std::size_t SendMessageAfter(CapSocket& socket, const uint8_t* ahead, std::size_t aheadBytes,
                             int32_t code, const void* payload, std::size_t bytes) {
    uint8_t first[kFirstSendBytes];
    if (aheadBytes > 0) {
        std::memcpy(first, ahead, aheadBytes);
    }
    uint8_t* header = first + aheadBytes;
    CapPutInt32(header, code);
    CapPutInt32(header + 4, static_cast<int32_t>(bytes));
    const auto* data = static_cast<const uint8_t*>(payload);
    const std::size_t firstBytes = aheadBytes + kCapHeaderBytes;
    const std::size_t inFirst = std::min(bytes, sizeof first - firstBytes);
    if (inFirst > 0) {
        std::memcpy(first + firstBytes, data, inFirst);
    }
    std::size_t sent = SendAll(socket, first, firstBytes + inFirst);
    // Only a payload larger than the block (a long take's recorded data) has more to send; it
    // spans several segments whichever way it is cut.
    if (sent == firstBytes + inFirst && bytes > inFirst) {
        sent += SendAll(socket, data + inFirst, bytes - inFirst);
    }
    return sent;
}

// CapLog's line: "prefix: " (unless the prefix is empty) and the text, or errno's text for none.
std::string ReportLine(const char* prefix, const char* text, int error) {
    std::string line;
    if (prefix != nullptr && prefix[0] != '\0') {
        line = prefix;
        line += ": ";
    }
    line += text != nullptr ? std::string(text) : ErrnoText(error);
    return line;
}

// The whole message packet of a report: header, severity and the line's first 255 characters.
void ReportPacket(uint8_t (&packet)[kReportBytes], int severity, const std::string& line) {
    std::memset(packet, 0, sizeof packet);
    CapPutInt32(packet, CAP_ERROR);
    CapPutInt32(packet + 4, static_cast<int32_t>(kCapMessagePayloadBytes));
    CapPutInt32(packet + kCapHeaderBytes, severity);
    // The last byte of the text field stays zero: 255 characters are significant.
    std::memcpy(packet + kCapHeaderBytes + 4, line.data(),
                std::min(line.size(), kCapMessageTextBytes - 1));
}

void CopyField(uint8_t* field, std::size_t width, const char* text) {
    if (text == nullptr) {
        return;
    }
    std::memcpy(field, text, strnlen(text, width));
}

}  // namespace

void SetCapLocalLineHandler(CapLocalLineHandler handler) {
    gLocalLineHandler.store(handler != nullptr ? handler : &WriteToStandardError);
}

void CapWriteLocalLine(int severity, const char* line) {
    gLocalLineHandler.load()(severity, line);
}

void CapLog(CapSocket* socket, int severity, const char* prefix, const char* text) {
    const int savedErrno = errno;
    const std::string line = ReportLine(prefix, text, savedErrno);
    if (socket != nullptr && socket->IsOpen()) {
        uint8_t packet[kReportBytes];
        ReportPacket(packet, severity, line);
        if (SendAll(*socket, packet, sizeof packet) == sizeof packet) {
            errno = savedErrno;
            return;
        }
    }
    CapWriteLocalLine(severity, line.c_str());
    errno = savedErrno;
}

int CapSendMessage(CapSocket& socket, int32_t code, const void* payload, std::size_t bytes) {
    return SendMessageAfter(socket, nullptr, 0, code, payload, bytes) == kCapHeaderBytes + bytes
               ? 0
               : -1;
}

int CapSendReportAndMessage(CapSocket& socket, int severity, const char* prefix, const char* text,
                            int32_t code, const void* payload, std::size_t bytes) {
    const int savedErrno = errno;
    const std::string line = ReportLine(prefix, text, savedErrno);
    std::size_t sent = 0;
    if (socket.IsOpen()) {
        uint8_t packet[kReportBytes];
        ReportPacket(packet, severity, line);
        sent = SendMessageAfter(socket, packet, sizeof packet, code, payload, bytes);
    }
    if (sent < kReportBytes) {
        const int sendErrno = errno;
        CapWriteLocalLine(severity, line.c_str());
        errno = sendErrno;
    }
    return sent == kReportBytes + kCapHeaderBytes + bytes ? 0 : -1;
}

void CapPutInt32(uint8_t* at, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(u >> 24);
    at[1] = static_cast<uint8_t>(u >> 16);
    at[2] = static_cast<uint8_t>(u >> 8);
    at[3] = static_cast<uint8_t>(u);
}

int32_t CapGetInt32(const uint8_t* at) {
    const uint32_t u = (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) |
                       uint32_t{at[3]};
    return static_cast<int32_t>(u);
}

int CapReceiver::ReadExactly(CapSocket& socket, uint8_t* into, std::size_t bytes,
                             const std::function<bool()>& stopRequested,
                             std::chrono::microseconds step) {
    std::size_t got = 0;
    while (got < bytes) {
        if (stopRequested) {
            int ready = 0;
            while ((ready = socket.WaitReadable(step)) == 0) {
                if (stopRequested()) {
                    return -2;
                }
            }
            if (ready < 0) {
                return -1;
            }
        }
        const long n = socket.Receive(into + got, bytes - got);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        got += static_cast<std::size_t>(n);
    }
    return 1;
}

int32_t CapReceiver::GetCommand(CapSocket& socket, const std::function<bool()>& stopRequested,
                                std::chrono::microseconds waitStep, bool* interrupted) {
    if (interrupted != nullptr) {
        *interrupted = false;
    }
    payloadBytes_ = 0;
    auto finish = [&](int32_t code) {
        lastCommand_ = code;
        return code;
    };
    auto fromRead = [&](int result) {
        if (result == -2 && interrupted != nullptr) {
            *interrupted = true;
        }
        return finish(result == -1 ? CAP_ERROR : CAP_QUIT);
    };

    uint8_t header[kCapHeaderBytes];
    int result = ReadExactly(socket, header, sizeof header, stopRequested, waitStep);
    if (result != 1) {
        return fromRead(result);
    }
    const int32_t code = CapGetInt32(header);
    const uint32_t length = static_cast<uint32_t>(CapGetInt32(header + 4));
    if (length > kCapMaxPayloadBytes) {
        errno = EMSGSIZE;
        return finish(CAP_ERROR);
    }
    if (length > 0) {
        if (buffer_.size() < length) {
            buffer_.resize(length);
        }
        result = ReadExactly(socket, buffer_.data(), length, stopRequested, waitStep);
        if (result != 1) {
            return fromRead(result);
        }
    }
    payloadBytes_ = length;
    return finish(code);
}

int CapReceiver::ReadVersion(int32_t* version) const {
    if (lastCommand_ != CAP_CMD_VERSION || payloadBytes_ < 4) {
        return -1;
    }
    *version = CapGetInt32(buffer_.data());
    return 0;
}

int CapReceiver::ReadStartRecord(double* rate, int32_t* bufferBytes) const {
    if (lastCommand_ != CAP_CMD_START_RECORD || payloadBytes_ < 12) {
        return -1;
    }
    const int32_t whole = CapGetInt32(buffer_.data());
    const int32_t millionths = CapGetInt32(buffer_.data() + 4);
    *rate = static_cast<double>(whole) + static_cast<double>(millionths) / 1000000.0;
    *bufferBytes = CapGetInt32(buffer_.data() + 8);
    return 0;
}

int CapReceiver::ReadHello(char first[kCapHelloTextBytes + 1],
                           char second[kCapHelloTextBytes + 1]) const {
    if (lastCommand_ != CAP_CMD_HELLO) {
        return -1;
    }
    std::memset(first, 0, kCapHelloTextBytes + 1);
    std::memset(second, 0, kCapHelloTextBytes + 1);
    const std::size_t inFirst = std::min(payloadBytes_, kCapHelloTextBytes);
    if (inFirst > 0) {
        std::memcpy(first, buffer_.data(), inFirst);
    }
    if (payloadBytes_ > kCapHelloTextBytes) {
        std::memcpy(second, buffer_.data() + kCapHelloTextBytes,
                    std::min(payloadBytes_ - kCapHelloTextBytes, kCapHelloTextBytes));
    }
    return 0;
}

int CapSendHelloReply(CapSocket& socket) {
    uint8_t payload[4];
    CapPutInt32(payload, 1);
    return CapSendMessage(socket, CAP_CMD_HELLO, payload, sizeof payload);
}

int CapCheckVersion(CapSocket& socket, int32_t clientVersion, const char* prefix) {
    if (clientVersion != CAP_PROTOCOL_VERSION) {
        char text[128];
        std::snprintf(text, sizeof text, "Protocol mismatch: client = %d, server = %d\n",
                      clientVersion, CAP_PROTOCOL_VERSION);
        CapLog(&socket, CAP_SEV_ERROR, prefix, text);
        return -1;
    }
    uint8_t payload[8];
    CapPutInt32(payload, CAP_PROTOCOL_VERSION);
    CapPutInt32(payload + 4, 0);
    return CapSendMessage(socket, CAP_CMD_VERSION, payload, sizeof payload);
}

int CapSendInfo(CapSocket& socket, const char* name, const char* version, const char* description) {
    uint8_t payload[kCapInfoPayloadBytes] = {};
    CopyField(payload, 64, name);
    CopyField(payload + 64, 16, version);
    CopyField(payload + 80, 256, description);
    return CapSendMessage(socket, CAP_CMD_INFO, payload, sizeof payload);
}

void CapSplitRate(double rate, int32_t* whole, int32_t* millionths) {
    *whole = static_cast<int32_t>(rate);
    *millionths = static_cast<int32_t>((rate - static_cast<double>(*whole)) * 1000000.0);
}
