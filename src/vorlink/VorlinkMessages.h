#pragma once

// Wire framing and the small messages of the tracking stream: identifiers, builders for both
// directions (the client's and the simulator's), and the readers for the header and the server
// information. Numbers are little-endian; IPv4 addresses are four bytes in network order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorlink/HostInfo.h"
#include "vorlink/SenderInfo.h"

constexpr uint16_t VLK_PING = 0;
constexpr uint16_t VLK_SERVERINFO = 1;
constexpr uint16_t VLK_REQUEST = 2;
constexpr uint16_t VLK_RESPONSE = 3;
constexpr uint16_t VLK_REQUEST_MODELDEF = 4;
constexpr uint16_t VLK_MODELDEF = 5;
constexpr uint16_t VLK_FRAMEOFDATA = 7;
constexpr uint16_t VLK_MESSAGESTRING = 8;
constexpr uint16_t VLK_KEEPALIVE = 10;
constexpr uint16_t VLK_ECHOREQUEST = 12;
constexpr uint16_t VLK_ECHORESPONSE = 13;
constexpr uint16_t VLK_UNRECOGNIZED_REQUEST = 100;

constexpr int kMessageHeaderBytes = 4;
constexpr int kMaxPayloadBytes = 100000;
constexpr int kMessageBufferBytes = kMessageHeaderBytes + kMaxPayloadBytes;  // 100,004
constexpr int kServerInfoWithConnectionBytes = 279;

// A message as it travels: header (identifier, nDataBytes) and payload. Builders fill it and
// reuse its storage; bytes() and size() give exactly nDataBytes + 4 bytes to send.
class VorlinkMessage {
  public:
    VorlinkMessage() { bytes_.reserve(kMessageBufferBytes); }

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    uint16_t id() const;
    uint16_t nDataBytes() const;

    // Starts a message with an empty payload.
    void Begin(uint16_t id);
    void AppendBytes(const void* bytes, size_t count);
    void AppendU8(uint8_t value);
    void AppendU16(uint16_t value);
    void AppendI16(int16_t value) { AppendU16(static_cast<uint16_t>(value)); }
    void AppendU32(uint32_t value);
    void AppendI32(int32_t value) { AppendU32(static_cast<uint32_t>(value)); }
    void AppendU64(uint64_t value);
    void AppendF32(float value);
    void AppendF64(double value);
    // The text and its NUL.
    void AppendText(const char* text);
    // Writes nDataBytes into the header. False when the payload is above 100,000 bytes.
    bool Finish();

  private:
    std::vector<uint8_t> bytes_;
};

// Client to server.
void BuildHello(VorlinkMessage& message);
void BuildKeepalive(VorlinkMessage& message);
// False when the text does not fit in one message.
bool BuildRequest(VorlinkMessage& message, const char* text);
void BuildModelDefinitionRequest(VorlinkMessage& message);
void BuildEchoRequest(VorlinkMessage& message, uint64_t clientCounter);

// Server to client (the simulator, and tests).
void BuildServerInfo(VorlinkMessage& message, const SenderInfo& server, bool withConnectionInfo,
                     uint64_t clockFrequency, uint16_t connectionPort, uint8_t connectionFlag,
                     const uint8_t connectionAddress[4]);
void BuildResponse(VorlinkMessage& message, const void* answer, size_t bytes);
void BuildUnrecognizedRequest(VorlinkMessage& message);
void BuildEchoResponse(VorlinkMessage& message, uint64_t clientCounter, uint64_t serverCounter);
void BuildMessageString(VorlinkMessage& message, const char* text);
// A payload built elsewhere (frames, model definitions) behind its header.
bool BuildWithPayload(VorlinkMessage& message, uint16_t id, const std::vector<uint8_t>& payload);

// Reads the header of a received datagram. False when the datagram is shorter than its header
// or than the payload the header announces.
bool ReadMessageHeader(const uint8_t* datagram, size_t received, uint16_t* id,
                       uint16_t* nDataBytes);

// Reads a SenderInfo from the start of a payload; false when fewer than 264 bytes are there.
bool ReadSenderInfo(const uint8_t* payload, size_t nDataBytes, SenderInfo* out);

// Copies a VLK_SERVERINFO payload into info: hostApp (cut to 255 characters), hostVersion,
// protocolVersion; with exactly 279 bytes also the connection info (connectionInfoValid true),
// otherwise clockFrequency 0 and connectionInfoValid false. hostIP and hostPresent are the
// caller's. False, with info unchanged, for a payload shorter than a SenderInfo.
bool ReadServerInfo(const uint8_t* payload, size_t nDataBytes, HostInfo* info);

// Reads the float32 that starts a "FrameRate" or "UnitsToMillimeters" answer. False when the
// answer holds fewer than four bytes.
bool ReadFloatAnswer(const uint8_t* answer, int bytes, float* out);
