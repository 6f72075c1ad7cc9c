/*
 * Encodes and decodes the protocol's datagrams. A message is a 4-byte header (a little-endian
 * message id, then the payload length) followed by the payload. Begin writes the header with
 * length 0, the Append calls add little-endian fields, and Finish patches in the real length after
 * checking it against kMaxPayloadBytes. Each builder therefore runs Begin, then its appends, then
 * Finish on one message. The readers check lengths against the bytes received before copying
 * anything, and a sender block is a fixed name field followed by four version bytes and four
 * protocol-version bytes.
 */
#include "vorlink/VorlinkMessages.h"

#include <cstring>

#include "vorlink/ByteReader.h"

using vorlink_detail::ByteReader;

namespace {

void AppendSenderInfo(VorlinkMessage& message, const SenderInfo& info) {
    // The name goes out NUL-terminated with the rest of its field zero.
    char name[sizeof info.name] = {};
    // Capped at one less than the field, so at least one zero byte always ends the name, even when
    // info.name has no terminator.
    size_t length = strnlen(info.name, sizeof name - 1);
    std::memcpy(name, info.name, length);
    message.AppendBytes(name, sizeof name);
    message.AppendBytes(info.version, 4);
    message.AppendBytes(info.protocolVersion, 4);
}

}  // namespace

SenderInfo ClientSenderInfo() {
    SenderInfo info;
    // Only the major byte of each version is set here; the copy includes the terminating NUL.
    std::memcpy(info.name, "VorlinkLib", sizeof "VorlinkLib");
    info.version[0] = 3;
    info.protocolVersion[0] = 3;
    return info;
}

uint16_t VorlinkMessage::id() const {
    // Little-endian: bytes 0x07 0x00 give id 7, and fewer than 2 bytes give 0.
    return bytes_.size() < 2 ? 0 : static_cast<uint16_t>(bytes_[0] | (bytes_[1] << 8));
}

uint16_t VorlinkMessage::nDataBytes() const {
    return bytes_.size() < 4 ? 0 : static_cast<uint16_t>(bytes_[2] | (bytes_[3] << 8));
}

void VorlinkMessage::Begin(uint16_t id) {
    bytes_.clear();
    AppendU16(id);
    AppendU16(0);
}

void VorlinkMessage::AppendBytes(const void* bytes, size_t count) {
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), begin, begin + count);
}

void VorlinkMessage::AppendU8(uint8_t value) {
    bytes_.push_back(value);
}

void VorlinkMessage::AppendU16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void VorlinkMessage::AppendU32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void VorlinkMessage::AppendU64(uint64_t value) {
    AppendU32(static_cast<uint32_t>(value));
    // Low word first, so all 8 bytes go out little-endian.
    AppendU32(static_cast<uint32_t>(value >> 32));
}

void VorlinkMessage::AppendF32(float value) {
    uint32_t bits = 0;
    // memcpy moves the float's bit pattern into an integer without reinterpreting pointers.
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(bits);
}

void VorlinkMessage::AppendF64(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU64(bits);
}

void VorlinkMessage::AppendText(const char* text) {
    // The terminating NUL is sent as part of the payload.
    AppendBytes(text, std::strlen(text) + 1);
}

bool VorlinkMessage::Finish() {
    // Begin must have run, so that bytes_ holds at least the header.
    size_t payload = bytes_.size() - kMessageHeaderBytes;
    if (payload > static_cast<size_t>(kMaxPayloadBytes)) {
        // An oversized payload leaves the header's length at 0, with the appended bytes still in
        // place.
        return false;
    }
    bytes_[2] = static_cast<uint8_t>(payload);
    bytes_[3] = static_cast<uint8_t>(payload >> 8);
    return true;
}

void BuildHello(VorlinkMessage& message) {
    message.Begin(VLK_PING);
    AppendSenderInfo(message, ClientSenderInfo());
    message.Finish();
}

void BuildKeepalive(VorlinkMessage& message) {
    message.Begin(VLK_KEEPALIVE);
    AppendSenderInfo(message, ClientSenderInfo());
    message.Finish();
}

bool BuildRequest(VorlinkMessage& message, const char* text) {
    message.Begin(VLK_REQUEST);
    // The length, counting its NUL, is checked before appending. An oversized request therefore
    // leaves an empty, finished message and returns false.
    if (std::strlen(text) + 1 > static_cast<size_t>(kMaxPayloadBytes)) {
        message.Finish();
        return false;
    }
    message.AppendText(text);
    return message.Finish();
}

void BuildModelDefinitionRequest(VorlinkMessage& message) {
    message.Begin(VLK_REQUEST_MODELDEF);
    message.Finish();
}

void BuildEchoRequest(VorlinkMessage& message, uint64_t clientCounter) {
    message.Begin(VLK_ECHOREQUEST);
    message.AppendU64(clientCounter);
    message.Finish();
}

void BuildServerInfo(VorlinkMessage& message, const SenderInfo& server, bool withConnectionInfo,
                     uint64_t clockFrequency, uint16_t connectionPort, uint8_t connectionFlag,
                     const uint8_t connectionAddress[4]) {
    message.Begin(VLK_SERVERINFO);
    AppendSenderInfo(message, server);
    // The connection block is 15 bytes: an 8-byte clock frequency, a 2-byte port, a 1-byte flag
    // and a 4-byte address. ReadServerInfo reads them back at offsets 0, 8, 10 and 11 after the
    // sender block.
    if (withConnectionInfo) {
        message.AppendU64(clockFrequency);
        message.AppendU16(connectionPort);
        message.AppendU8(connectionFlag);
        message.AppendBytes(connectionAddress, 4);
    }
    message.Finish();
}

void BuildResponse(VorlinkMessage& message, const void* answer, size_t bytes) {
    message.Begin(VLK_RESPONSE);
    message.AppendBytes(answer, bytes);
    message.Finish();
}

void BuildUnrecognizedRequest(VorlinkMessage& message) {
    message.Begin(VLK_UNRECOGNIZED_REQUEST);
    message.Finish();
}

void BuildEchoResponse(VorlinkMessage& message, uint64_t clientCounter, uint64_t serverCounter) {
    message.Begin(VLK_ECHORESPONSE);
    message.AppendU64(clientCounter);
    message.AppendU64(serverCounter);
    message.Finish();
}

void BuildMessageString(VorlinkMessage& message, const char* text) {
    message.Begin(VLK_MESSAGESTRING);
    message.AppendText(text);
    message.Finish();
}

bool BuildWithPayload(VorlinkMessage& message, uint16_t id, const std::vector<uint8_t>& payload) {
    message.Begin(id);
    // As in BuildRequest, the size is checked first, so a rejected payload yields a finished
    // message with no payload.
    if (payload.size() > static_cast<size_t>(kMaxPayloadBytes)) {
        message.Finish();
        return false;
    }
    message.AppendBytes(payload.data(), payload.size());
    return message.Finish();
}

bool ReadMessageHeader(const uint8_t* datagram, size_t received, uint16_t* id,
                       uint16_t* nDataBytes) {
    if (datagram == nullptr || received < static_cast<size_t>(kMessageHeaderBytes)) {
        return false;
    }
    uint16_t messageId = static_cast<uint16_t>(datagram[0] | (datagram[1] << 8));
    uint16_t bytes = static_cast<uint16_t>(datagram[2] | (datagram[3] << 8));
    // A datagram shorter than its header claims is rejected, while extra trailing bytes are
    // allowed. For example, 10 bytes received with a length of 8 fails, since only 6 follow the
    // header.
    if (static_cast<size_t>(bytes) > received - kMessageHeaderBytes) {
        return false;
    }
    *id = messageId;
    *nDataBytes = bytes;
    return true;
}

bool ReadSenderInfo(const uint8_t* payload, size_t nDataBytes, SenderInfo* out) {
    if (payload == nullptr || nDataBytes < static_cast<size_t>(kSenderInfoBytes)) {
        return false;
    }
    // Copies one byte short of the field, then forces a NUL, so an unterminated name on the wire
    // still becomes a string. The versions sit at fixed offsets 256 and 260.
    std::memcpy(out->name, payload, sizeof out->name - 1);
    out->name[sizeof out->name - 1] = '\0';
    std::memcpy(out->version, payload + 256, 4);
    std::memcpy(out->protocolVersion, payload + 260, 4);
    return true;
}

bool ReadServerInfo(const uint8_t* payload, size_t nDataBytes, HostInfo* info) {
    SenderInfo sender;
    if (!ReadSenderInfo(payload, nDataBytes, &sender)) {
        return false;
    }
    static_assert(sizeof info->hostApp == sizeof sender.name, "name fields match");
    std::memcpy(info->hostApp, sender.name, sizeof info->hostApp);
    std::memcpy(info->hostVersion, sender.version, 4);
    std::memcpy(info->protocolVersion, sender.protocolVersion, 4);
    // Connection info is taken only at exactly this length. Any other length of at least a sender
    // block counts as having none, with clockFrequency 0.
    if (nDataBytes == static_cast<size_t>(kServerInfoWithConnectionBytes)) {
        ByteReader in(payload + kSenderInfoBytes, nDataBytes - kSenderInfoBytes);
        in.ReadU64(info->clockFrequency);
        in.ReadU16(info->connectionPort);
        info->connectionFlag = payload[kSenderInfoBytes + 10];
        std::memcpy(info->connectionAddress, payload + kSenderInfoBytes + 11, 4);
        info->connectionInfoValid = true;
    } else {
        info->clockFrequency = 0;
        info->connectionInfoValid = false;
    }
    return true;
}

bool ReadFloatAnswer(const uint8_t* answer, int bytes, float* out) {
    // Answers longer than 4 bytes are accepted, and only their first 4 bytes are read.
    if (answer == nullptr || bytes < 4) {
        return false;
    }
    ByteReader in(answer, static_cast<size_t>(bytes));
    return in.ReadF32(*out);
}
