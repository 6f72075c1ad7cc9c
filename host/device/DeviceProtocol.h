#pragma once
// The host's reading of the capture protocol, from its client side: the requests it writes and
// the replies it accepts. Kept free of sockets and of the scene so that every reply layout can be
// checked (and fuzzed) on bytes alone.
//
// A server is outside input to the host. Every reader checks the whole layout (sizes, counts,
// indices, the channel chain, finite values) against what the host asked for and what the channel
// info announced, and refuses the reply otherwise; nothing is allocated on a length the server
// sends without a bound the host chose first.
//
// Integers travel as 32-bit two's complement in network byte order, except the two rate integers
// of the start-record reply (little-endian). Values are IEEE-754 single precision in network
// order. Readers return 0, or -1 with *why saying what did not fit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::device {

// Command codes; a reply carries the code of its request, and code 0 is also the server's
// message packet.
constexpr std::int32_t kCodeMessage = 0;
constexpr std::int32_t kCodeHello = 1;
constexpr std::int32_t kCodeVersion = 2;
constexpr std::int32_t kCodeInfo = 3;
constexpr std::int32_t kCodeChannels = 4;
constexpr std::int32_t kCodeData = 5;
constexpr std::int32_t kCodeStartRecord = 6;
constexpr std::int32_t kCodeStopRecord = 7;
constexpr std::int32_t kCodeQuit = 9;

constexpr std::int32_t kProtocolVersion = 300;

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kHelloTextBytes = 64;
constexpr std::size_t kMessagePayloadBytes = 260;
constexpr std::size_t kInfoPayloadBytes = 336;
constexpr std::size_t kChannelInfoHeaderBytes = 40;
constexpr std::size_t kChannelRecordBytes = 96;
constexpr std::size_t kChannelNameBytes = 32;
// Longest channel info or data reply the host reads: far above any device it serves, and what
// bounds the memory a server can make it take for them.
constexpr std::size_t kMaxLayoutReplyBytes = 1u << 20;
// Largest record buffer the host asks for; the recorded-data reply can be no larger than this
// plus one 8-byte header per channel.
constexpr std::int32_t kMaxRecordBufferBytes = 64 << 20;

// Request bytes: the 8-byte header and the payload.
std::vector<std::uint8_t> request(std::int32_t code, const std::vector<std::uint8_t>& payload = {});
// The hello payload: two zero-filled 64-byte texts, each cut to 63 characters.
std::vector<std::uint8_t> helloPayload(const std::string& first, const std::string& second);
std::vector<std::uint8_t> versionPayload(std::int32_t version);
// A rate travels as its whole part and its millionths (truncated toward zero).
std::vector<std::uint8_t> startRecordPayload(double rate, std::int32_t bufferBytes);

std::int32_t readInt32(const std::uint8_t* at);  // network order

struct Header {
    std::int32_t code = -1;
    std::int32_t length = 0;  // as sent; may be negative
};
Header readHeader(const std::uint8_t bytes[kHeaderBytes]);

// A message packet (code 0): severity 1 (information), 3 (error) or 4 (fatal) and its text.
struct ServerMessage {
    std::int32_t severity = 0;
    std::string text;  // at most 255 characters
};
int readMessage(const std::uint8_t* payload, std::size_t bytes, ServerMessage* message,
                std::string* why);

// Hello reply: the value 1.
int readHello(const std::uint8_t* payload, std::size_t bytes, std::string* why);
// Version reply: the server's version and a second word (0).
int readVersion(const std::uint8_t* payload, std::size_t bytes, std::int32_t* version,
                std::string* why);

struct ServerInfo {
    std::string name;         // at most 64 characters
    std::string version;      // at most 16
    std::string description;  // at most 256
};
int readInfo(const std::uint8_t* payload, std::size_t bytes, ServerInfo* info, std::string* why);

struct Channel {
    std::int32_t index = 0;  // 1, 2, ... (the record's place in the table)
    std::string name;        // at most 32 characters
    std::int32_t type = 0;
    std::int32_t valueCount = 0;  // values per sample
    std::size_t firstValue = 0;   // where its values start in a sample of the whole device
};

// What the channel info announced: the record-rate bounds and the channels, with the sizes of the
// replies that follow from them.
struct ChannelLayout {
    double lowestRate = 0.0;
    double highestRate = 0.0;
    double thirdRate = 0.0;
    std::int32_t fixedA = 0;
    std::int32_t fixedB = 0;
    std::int32_t recordCount = 0;     // records, root included
    std::int32_t recordCapacity = 0;  // records the server has room for
    std::vector<Channel> channels;    // records 1 .. recordCount - 1
    std::size_t valuesPerSample = 0;  // over every channel
    std::size_t dataReplyBytes = 0;   // packed values of the channels that hold any

    const Channel* find(const std::string& name) const;  // the first of that name, or null
};
int readChannelInfo(const std::uint8_t* payload, std::size_t bytes, ChannelLayout* layout,
                    std::string* why);

// Data reply: every value of one sample, channel after channel (Channel::firstValue).
int readData(const ChannelLayout& layout, const std::uint8_t* payload, std::size_t bytes,
             std::vector<float>* values, std::string* why);

// Start-record reply: the rate the server records at, which must lie within the announced
// bounds.
int readStartRecord(const ChannelLayout& layout, const std::uint8_t* payload, std::size_t bytes,
                    double* rate, std::string* why);

// The values a channel may store in a record buffer of bufferBytes: the buffer divided among the
// channels by their value counts.
std::int64_t recordShare(const ChannelLayout& layout, const Channel& channel,
                         std::int32_t bufferBytes);
// Longest recorded-data reply a record buffer of bufferBytes can give.
std::size_t maxRecordedReplyBytes(const ChannelLayout& layout, std::int32_t bufferBytes);

// Recorded-data reply: per channel (in layout order) the values it stored, oldest first.
int readRecorded(const ChannelLayout& layout, std::int32_t bufferBytes, const std::uint8_t* payload,
                 std::size_t bytes, std::vector<std::vector<float>>* values, std::string* why);

}  // namespace standin::device
