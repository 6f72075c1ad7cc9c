#pragma once

// The capture-server protocol spoken with the host's device client over one byte stream (the
// client's TCP connection; see CapStream): message framing, the commands the server reads and
// the replies it sends, and the server's reports (message packets). Integers travel as 32-bit two's
// complement in network byte order unless a reply says otherwise. All of it runs on the
// capture-server thread; the only process-wide setting is the local-line handler.
//
// Results: 0 success, -1 failure, unless a function says otherwise.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture/CapStream.h"

// What the protocol functions speak over: the client's connection in the server (CapTcpStream),
// bytes in memory when the command loop is driven without a socket (CapMemoryStream).
using CapSocket = CapStream;

// Command codes (the reply carries the code of its request).
constexpr int32_t CAP_ERROR = 0;  // also the code of the server's message packets
constexpr int32_t CAP_CMD_HELLO = 1;
constexpr int32_t CAP_CMD_VERSION = 2;
constexpr int32_t CAP_CMD_INFO = 3;
constexpr int32_t CAP_CMD_CHANNELS = 4;
constexpr int32_t CAP_CMD_DATA = 5;
constexpr int32_t CAP_CMD_START_RECORD = 6;
constexpr int32_t CAP_CMD_STOP_RECORD = 7;
constexpr int32_t CAP_QUIT = 9;

constexpr int32_t CAP_PROTOCOL_VERSION = 300;

// Severities of a report.
constexpr int32_t CAP_SEV_INFO = 1;
constexpr int32_t CAP_SEV_ERROR = 3;
constexpr int32_t CAP_SEV_FATAL = 4;

constexpr std::size_t kCapHeaderBytes = 8;
constexpr std::size_t kCapHelloTextBytes = 64;  // each of the two hello texts
constexpr std::size_t kCapMessageTextBytes = 256;
constexpr std::size_t kCapMessagePayloadBytes = 4 + kCapMessageTextBytes;
constexpr std::size_t kCapInfoPayloadBytes = 336;
// A header announcing more payload than this (read as unsigned) ends the connection: no command
// of this protocol comes near it, and the receive buffer must not grow on a peer's say-so.
constexpr uint32_t kCapMaxPayloadBytes = 1u << 20;

// ---- Reports ------------------------------------------------------------------------------------

// Receives every report that is not sent to a client, as one line without its newline. The
// default handler writes the line and a newline to the standard error stream. Tests install
// their own; a null handler restores the default. Any thread; the handler must be thread-safe.
using CapLocalLineHandler = void (*)(int severity, const char* line);
void SetCapLocalLineHandler(CapLocalLineHandler handler);
// Hands line to the local handler.
void CapWriteLocalLine(int severity, const char* line);

// Reports "prefix: text" (no "prefix: " when prefix is null or empty). A null text stands for
// the C library's text of the current errno ("(errno = N)" when it has none). With an open
// socket the report goes to the client as a message packet; without one, or when the packet
// could not be sent, it goes to the local handler.
void CapLog(CapSocket* socket, int severity, const char* prefix, const char* text);

// ---- Sending ------------------------------------------------------------------------------------

// Sends the 8-byte header and the payload together: one send carries the header and up to 4088
// payload bytes (all of every message but a long take's recorded data), further sends the rest,
// until every byte went out or a send returned 0 or less. 0 when everything was sent, -1
// otherwise.
int CapSendMessage(CapSocket& socket, int32_t code, const void* payload, std::size_t bytes);

// Reports as CapLog does and sends the message right behind the report, both in one send as
// far as they fit 4096 bytes, so that a reply and the report that goes with it reach the client
// together. When the report did not go out whole (or the socket is closed), its line goes to the
// local handler. 0 when both went out whole, -1 otherwise.
int CapSendReportAndMessage(CapSocket& socket, int severity, const char* prefix, const char* text,
                            int32_t code, const void* payload, std::size_t bytes);

// Big-endian (network order) 32-bit fields.
void CapPutInt32(uint8_t* at, int32_t value);
int32_t CapGetInt32(const uint8_t* at);

// ---- Reading commands ---------------------------------------------------------------------------

// The receive side of the connection: the last command read and its payload, which stays
// valid until the next GetCommand. The buffer is kept across commands and connections and grows
// only up to kCapMaxPayloadBytes.
class CapReceiver {
  public:
    // Reads the next header and payload and returns the command code. A failed read, or a
    // header announcing more than kCapMaxPayloadBytes, yields CAP_ERROR; a peer that closed
    // before the whole message arrived yields CAP_QUIT. A negative announced length counts as a
    // huge one. With stopRequested set, each read waits in steps of at most waitStep and a raised
    // stop ends the read with CAP_QUIT and *interrupted set, so a client that stalls inside a
    // message cannot hold the server.
    int32_t GetCommand(CapSocket& socket, const std::function<bool()>& stopRequested = {},
                       std::chrono::microseconds waitStep = std::chrono::seconds(1),
                       bool* interrupted = nullptr);

    // Forgets the last command and its payload, as a receiver made new; the buffer stays, as
    // scratch for the next payloads.
    void StartOver() {
        payloadBytes_ = 0;
        lastCommand_ = -1;
    }

    int32_t LastCommand() const { return lastCommand_; }
    std::size_t PayloadBytes() const { return payloadBytes_; }
    const uint8_t* Payload() const { return buffer_.data(); }
    std::size_t BufferCapacity() const { return buffer_.size(); }

    // Payload readers, valid right after the matching command (else -1). A payload too short
    // for the fields fails too.
    int ReadVersion(int32_t* version) const;  // CAP_CMD_VERSION
    // CAP_CMD_START_RECORD: the rate as whole part + millionths / 1 000 000 (samples per
    // second) and the record-buffer size in bytes as sent.
    int ReadStartRecord(double* rate, int32_t* bufferBytes) const;
    // CAP_CMD_HELLO: the two 64-byte texts, each zero-terminated in a 65-byte buffer. A short
    // payload leaves the missing bytes empty (the server ignores the texts).
    int ReadHello(char first[kCapHelloTextBytes + 1], char second[kCapHelloTextBytes + 1]) const;

  private:
    // 1 whole, 0 peer closed, -1 failed, -2 stop raised.
    int ReadExactly(CapSocket& socket, uint8_t* into, std::size_t bytes,
                    const std::function<bool()>& stopRequested, std::chrono::microseconds step);

    std::vector<uint8_t> buffer_;
    std::size_t payloadBytes_ = 0;
    int32_t lastCommand_ = -1;
};

// ---- Replies ------------------------------------------------------------------------------------

// Hello reply: the value 1.
int CapSendHelloReply(CapSocket& socket);
// Checks the client's version: on a mismatch reports "Protocol mismatch: client = %d, server =
// %d\n" (severity 3, prefix) and fails without a reply; otherwise replies 300 and 0.
int CapCheckVersion(CapSocket& socket, int32_t clientVersion, const char* prefix);
// Server information: name, version text and description, each cut to its field (64, 16 and
// 256 bytes; a text as long as its field has no terminator).
int CapSendInfo(CapSocket& socket, const char* name, const char* version, const char* description);

// A rate as two int32: whole part and millionths (truncated toward zero).
void CapSplitRate(double rate, int32_t* whole, int32_t* millionths);
