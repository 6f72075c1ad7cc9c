/*
 * Builds the host's capture-protocol requests and checks the server's replies, working on byte
 * buffers alone. The writers and readers share one big-endian int32 encoding, except the
 * start-record reply, which is read little-endian. The channel info must be read first:
 * readChannelInfo turns it into a ChannelLayout, and readData, readStartRecord, recordShare and
 * readRecorded then size and check their replies against that layout. Each reader fills a local
 * result and moves it to the caller only once every check has passed, so a refused reply leaves
 * the caller's value as it was.
 */
#include "DeviceProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace standin::device {
namespace {

// A rate's fractional part travels as an integer count of millionths, so valid millionths run from
// 0 to 999999.
constexpr std::int32_t kMillionths = 1000000;

// Writes the most significant byte first. Going through uint32 sends a negative value as its
// two's-complement bits, so -1 becomes FF FF FF FF.
void putInt32(std::vector<std::uint8_t>* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    bytes->push_back(static_cast<std::uint8_t>(bits >> 24));
    bytes->push_back(static_cast<std::uint8_t>(bits >> 16));
    bytes->push_back(static_cast<std::uint8_t>(bits >> 8));
    bytes->push_back(static_cast<std::uint8_t>(bits));
}

// Least significant byte first. Only the start-record reply's two rate integers are read this way.
std::int32_t readLittleInt32(const std::uint8_t* at) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
        (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return static_cast<std::int32_t>(bits);
}

// Reads a network-order word and reinterprets its bits as an IEEE-754 float without converting the
// number. Whether the value is finite is left to the caller.
float readFloat(const std::uint8_t* at) {
    const auto bits = static_cast<std::uint32_t>(readInt32(at));
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A null why is allowed: the text is then dropped and only -1 comes back.
int fail(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return -1;
}

// A text field: up to its first zero or its width. Control characters would reach the host's
// output lines from outside, so they are shown as '?'; a trailing line end is dropped.
std::string readText(const std::uint8_t* at, std::size_t width) {
    std::size_t length = 0;
    // The field need not hold a zero. A full-width field is read to its width and never past it.
    while (length < width && at[length] != 0) {
        ++length;
    }
    std::string text(reinterpret_cast<const char*>(at), length);
    // Only line ends left at the very end are stripped, so "ab\r\n" becomes "ab". A line end
    // inside the text falls to the next loop and shows as '?'.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is the only control character kept. Other bytes below 0x20, and DEL, become '?',
        // while bytes of 0x80 and above pass unchanged.
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// A rate as whole part and millionths, both as the protocol allows them.
int readRate(const std::uint8_t* at, const char* what, double* rate, std::string* why) {
    // The whole part is at offset 0 and the millionths at 4, so 24 and 500000 give 24.5.
    const std::int32_t whole = readInt32(at);
    const std::int32_t millionths = readInt32(at + 4);
    if (whole < 0 || millionths < 0 || millionths >= kMillionths) {
        return fail(why, std::string(what) + " rate " + std::to_string(whole) + " + " +
                             std::to_string(millionths) + "/1000000 is not a rate");
    }
    *rate = whole + millionths / static_cast<double>(kMillionths);
    return 0;
}

std::string sizeText(std::size_t bytes) {
    return std::to_string(bytes) + " bytes";
}

}  // namespace

// The length word is the payload size cast to int32. The header plus payload is what the server
// reads as one request.
std::vector<std::uint8_t> request(std::int32_t code, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kHeaderBytes + payload.size());
    putInt32(&bytes, code);
    putInt32(&bytes, static_cast<std::int32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Each text is cut to 63 bytes, so the zero-filled 64-byte field always keeps at least one zero at
// its end.
std::vector<std::uint8_t> helloPayload(const std::string& first, const std::string& second) {
    std::vector<std::uint8_t> bytes(2 * kHelloTextBytes, 0);
    std::memcpy(bytes.data(), first.data(), std::min(first.size(), kHelloTextBytes - 1));
    std::memcpy(bytes.data() + kHelloTextBytes, second.data(),
                std::min(second.size(), kHelloTextBytes - 1));
    return bytes;
}

std::vector<std::uint8_t> versionPayload(std::int32_t version) {
    std::vector<std::uint8_t> bytes;
    putInt32(&bytes, version);
    return bytes;
}

std::vector<std::uint8_t> startRecordPayload(double rate, std::int32_t bufferBytes) {
    // Scene rates lie far inside int32; the bounds only keep a bad value from overflowing.
    if (!std::isfinite(rate) || rate < 0.0) {
        rate = 0.0;
    }
    rate = std::min(rate, 1.0e9);
    const double whole = std::trunc(rate);
    // For 2.5 this gives whole 2 and millionths 500000. The min on the next use keeps
    // floating-point rounding from ever sending 1000000.
    const double millionths = std::trunc((rate - whole) * kMillionths);
    std::vector<std::uint8_t> bytes;
    putInt32(&bytes, static_cast<std::int32_t>(whole));
    putInt32(&bytes, static_cast<std::int32_t>(std::min(millionths, kMillionths - 1.0)));
    putInt32(&bytes, bufferBytes);
    return bytes;
}

std::int32_t readInt32(const std::uint8_t* at) {
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
        (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
    return static_cast<std::int32_t>(bits);
}

// The length is kept as sent, possibly negative. Checking it is left to the caller.
Header readHeader(const std::uint8_t bytes[kHeaderBytes]) {
    Header header;
    header.code = readInt32(bytes);
    header.length = readInt32(bytes + 4);
    return header;
}

int readMessage(const std::uint8_t* payload, std::size_t bytes, ServerMessage* message,
                std::string* why) {
    if (bytes != kMessagePayloadBytes) {
        // Severity is at offset 0 and the text starts at offset 4.
        return fail(why, "message packet of " + sizeText(bytes) + " instead of 260");
    }
    const std::int32_t severity = readInt32(payload);
    if (severity != 1 && severity != 3 && severity != 4) {
        return fail(why, "message packet of unknown severity " + std::to_string(severity));
    }
    message->severity = severity;
    // The text is read from at most 255 bytes, so the payload's last byte is never part of it.
    message->text = readText(payload + 4, kMessagePayloadBytes - 5);
    return 0;
}

int readHello(const std::uint8_t* payload, std::size_t bytes, std::string* why) {
    if (bytes != 4) {
        return fail(why, "hello reply of " + sizeText(bytes) + " instead of 4");
    }
    const std::int32_t value = readInt32(payload);
    if (value != 1) {
        return fail(why, "hello reply " + std::to_string(value) + " instead of 1");
    }
    return 0;
}

int readVersion(const std::uint8_t* payload, std::size_t bytes, std::int32_t* version,
                std::string* why) {
    if (bytes != 8) {
        return fail(why, "version reply of " + sizeText(bytes) + " instead of 8");
    }
    *version = readInt32(payload);
    return 0;
}

int readInfo(const std::uint8_t* payload, std::size_t bytes, ServerInfo* info, std::string* why) {
    if (bytes != kInfoPayloadBytes) {
        return fail(why, "server information of " + sizeText(bytes) + " instead of 336");
    }
    info->name = readText(payload, 64);
    info->version = readText(payload + 64, 16);
    info->description = readText(payload + 80, 256);
    return 0;
}

// A linear search by exact name. When names repeat, the lower channel index wins.
const Channel* ChannelLayout::find(const std::string& name) const {
    for (const Channel& channel : channels) {
        if (channel.name == name) {
            return &channel;
        }
    }
    return nullptr;
}

int readChannelInfo(const std::uint8_t* payload, std::size_t bytes, ChannelLayout* layout,
                    std::string* why) {
    // The 40-byte header holds three rates at offsets 0, 8 and 16, then fixedA, fixedB and the
    // record count at 24, 28 and 32.
    if (bytes < kChannelInfoHeaderBytes) {
        return fail(why, "channel info of " + sizeText(bytes) + " is shorter than its header");
    }
    // This bound also limits recordCount, since the table must fill the remaining bytes exactly:
    // at most about 10900 records of 96 bytes.
    if (bytes > kMaxLayoutReplyBytes) {
        return fail(why, "channel info of " + sizeText(bytes) + " is too long");
    }
    ChannelLayout read;
    if (readRate(payload, "lowest", &read.lowestRate, why) != 0 ||
        readRate(payload + 8, "highest", &read.highestRate, why) != 0 ||
        readRate(payload + 16, "third", &read.thirdRate, why) != 0) {
        return -1;
    }
    // The third rate is range-checked by readRate but not compared with the other two.
    if (read.lowestRate <= 0.0 || read.highestRate < read.lowestRate) {
        return fail(why, "record rates " + std::to_string(read.lowestRate) + " to " +
                             std::to_string(read.highestRate) + " are no range");
    }
    read.fixedA = readInt32(payload + 24);
    read.fixedB = readInt32(payload + 28);
    read.recordCount = readInt32(payload + 32);
    const std::size_t tableBytes = bytes - kChannelInfoHeaderBytes;
    // The count must match the table exactly. With 2 records the table must be 192 bytes; 191 or
    // 288 are refused.
    if (read.recordCount < 1 || tableBytes % kChannelRecordBytes != 0 ||
        tableBytes / kChannelRecordBytes != static_cast<std::size_t>(read.recordCount)) {
        return fail(why, "channel info announces " + std::to_string(read.recordCount) +
                             " records in " + sizeText(tableBytes));
    }
    const std::int32_t count = read.recordCount;

    const std::uint8_t* root = payload + kChannelInfoHeaderBytes;
    // The root is record 0. Its word at offset 8 must be 1 when channels follow and -1 when it
    // stands alone. Its words at 4 and 12 must be -1, and its name must be empty.
    const std::int32_t rootFirstChild = count > 1 ? 1 : -1;
    if (readInt32(root) != 0 || readInt32(root + 4) != -1 ||
        readInt32(root + 8) != rootFirstChild || readInt32(root + 12) != -1 || root[16] != 0) {
        return fail(why, "the root record is not a root");
    }
    if (readInt32(root + 48) != count) {
        return fail(why, "the root record counts " + std::to_string(readInt32(root + 48)) +
                             " records, the header " + std::to_string(count));
    }
    // The capacity may exceed the count but may never be smaller.
    read.recordCapacity = readInt32(root + 52);
    if (read.recordCapacity < count) {
        return fail(why, "the root record has room for " + std::to_string(read.recordCapacity) +
                             " of its " + std::to_string(count) + " records");
    }

    std::size_t packed = 0;
    for (std::int32_t i = 1; i < count; ++i) {
        const std::uint8_t* record = root + kChannelRecordBytes * static_cast<std::size_t>(i);
        const std::int32_t nextSibling = i + 1 < count ? i + 1 : -1;
        // Channel i must carry index i, 0 (the root's index) at offset 4, -1 at 8, and i + 1 at
        // 12, or -1 on the last record. Any record out of this chain refuses the whole reply.
        if (readInt32(record) != i || readInt32(record + 4) != 0 || readInt32(record + 8) != -1 ||
            readInt32(record + 12) != nextSibling) {
            return fail(why, "channel record " + std::to_string(i) + " is out of place");
        }
        Channel channel;
        channel.index = i;
        channel.name = readText(record + 16, kChannelNameBytes);
        channel.type = readInt32(record + 48);
        channel.valueCount = readInt32(record + 56);
        if (channel.valueCount < 0 ||
            static_cast<std::size_t>(channel.valueCount) > kMaxLayoutReplyBytes / 4) {
            return fail(why, "channel " + std::to_string(i) + " has " +
                                 std::to_string(channel.valueCount) + " values");
        }
        // Values are laid out channel after channel. With counts 3, 0 and 2 the channels start at
        // 0, 3 and 3, and valuesPerSample ends at 5.
        channel.firstValue = read.valuesPerSample;
        read.valuesPerSample += static_cast<std::size_t>(channel.valueCount);
        if (channel.valueCount > 0) {
            // A data reply gives each channel that has values an 8-byte index-and-count header
            // plus 4 bytes per value. Counts 3, 0 and 2 give 20 + 16 = 36 bytes.
            packed += 8 + 4 * static_cast<std::size_t>(channel.valueCount);
        }
        if (packed > kMaxLayoutReplyBytes) {
            return fail(
                why, "the channels' values would need more than " + sizeText(kMaxLayoutReplyBytes));
        }
        read.channels.push_back(channel);
    }
    read.dataReplyBytes = packed;
    const std::int32_t words = readInt32(root + 56);
    // A word count of 0 is accepted as not stated. Otherwise it must equal packed / 4, which is 9
    // for the 36 bytes above.
    if (words != 0 && static_cast<std::size_t>(words) * 4 != packed) {
        return fail(why, "the root record sizes the values at " + std::to_string(words) +
                             " words, the channels at " + std::to_string(packed / 4));
    }
    *layout = std::move(read);
    return 0;
}

int readData(const ChannelLayout& layout, const std::uint8_t* payload, std::size_t bytes,
             std::vector<float>* values, std::string* why) {
    // The exact size was fixed by the layout. This check is what makes every read in the loop
    // below stay inside the payload.
    if (bytes != layout.dataReplyBytes) {
        return fail(why, "data reply of " + sizeText(bytes) + " instead of " +
                             std::to_string(layout.dataReplyBytes));
    }
    std::vector<float> read(layout.valuesPerSample, 0.0f);
    std::size_t at = 0;
    for (const Channel& channel : layout.channels) {
        // Channels without values have no header in a data reply, so they are skipped here, not
        // read.
        if (channel.valueCount == 0) {
            continue;
        }
        const std::int32_t index = readInt32(payload + at);
        const std::int32_t count = readInt32(payload + at + 4);
        if (index != channel.index || count != channel.valueCount) {
            return fail(why, "data reply holds channel " + std::to_string(index) + " of " +
                                 std::to_string(count) + " values where channel " +
                                 std::to_string(channel.index) + " of " +
                                 std::to_string(channel.valueCount) + " belongs");
        }
        at += 8;
        for (std::int32_t v = 0; v < count; ++v, at += 4) {
            const float value = readFloat(payload + at);
            if (!std::isfinite(value)) {
                return fail(why,
                            "channel \"" + channel.name + "\" sent a value that is not finite");
            }
            // Each value lands at the channel's firstValue offset in the flat sample.
            read[channel.firstValue + static_cast<std::size_t>(v)] = value;
        }
    }
    *values = std::move(read);
    return 0;
}

int readStartRecord(const ChannelLayout& layout, const std::uint8_t* payload, std::size_t bytes,
                    double* rate, std::string* why) {
    if (bytes != 8) {
        return fail(why, "start-record reply of " + sizeText(bytes) + " instead of 8");
    }
    // These two rate integers are little-endian, unlike every other integer in the protocol.
    const std::int32_t whole = readLittleInt32(payload);
    const std::int32_t millionths = readLittleInt32(payload + 4);
    if (whole < 0 || millionths < 0 || millionths >= kMillionths) {
        return fail(why, "start-record reply " + std::to_string(whole) + " + " +
                             std::to_string(millionths) + "/1000000 is not a rate");
    }
    const double read = whole + millionths / static_cast<double>(kMillionths);
    // The reply is the requested rate clamped to the announced bounds (millionths truncated).
    constexpr double kTruncation = 1.0 / kMillionths;
    // The server truncates millionths, so a rate up to one millionth below the lowest bound still
    // counts as inside. Above the highest bound there is no slack.
    if (read < layout.lowestRate - kTruncation || read > layout.highestRate) {
        return fail(why, "records at " + std::to_string(read) + " samples per second, outside " +
                             std::to_string(layout.lowestRate) + " to " +
                             std::to_string(layout.highestRate));
    }
    *rate = read;
    return 0;
}

std::int64_t recordShare(const ChannelLayout& layout, const Channel& channel,
                         std::int32_t bufferBytes) {
    // An empty layout or a non-positive buffer gives every channel a share of 0, which also keeps
    // the division from being by zero.
    if (layout.valuesPerSample == 0 || bufferBytes <= 0) {
        return 0;
    }
    const auto perSample = static_cast<std::int64_t>(layout.valuesPerSample) * 4;
    // Whole samples come first, then values. A buffer of 4000 bytes and 10 values per sample fits
    // 100 samples, so a channel of 3 values may store 300.
    return (static_cast<std::int64_t>(bufferBytes) / perSample) * channel.valueCount;
}

std::size_t maxRecordedReplyBytes(const ChannelLayout& layout, std::int32_t bufferBytes) {
    std::size_t bytes = 0;
    for (const Channel& channel : layout.channels) {
        // Unlike the data reply, every channel counts its 8-byte header here, even one with no
        // values.
        bytes += 8 + 4 * static_cast<std::size_t>(recordShare(layout, channel, bufferBytes));
    }
    return bytes;
}

int readRecorded(const ChannelLayout& layout, std::int32_t bufferBytes, const std::uint8_t* payload,
                 std::size_t bytes, std::vector<std::vector<float>>* values, std::string* why) {
    // This bound comes from the buffer size the host chose, before anything is read or allocated.
    if (bytes > maxRecordedReplyBytes(layout, bufferBytes)) {
        return fail(why, "recorded data of " + sizeText(bytes) +
                             " is longer than the record "
                             "buffer allows");
    }
    std::vector<std::vector<float>> read(layout.channels.size());
    std::size_t at = 0;
    for (std::size_t c = 0; c < layout.channels.size(); ++c) {
        const Channel& channel = layout.channels[c];
        // Subtracting is safe because at never passes bytes.
        if (bytes - at < 8) {
            return fail(why, "recorded data ends before channel " + std::to_string(channel.index));
        }
        const std::int32_t index = readInt32(payload + at);
        const std::int32_t stored = readInt32(payload + at + 4);
        at += 8;
        if (index != channel.index) {
            return fail(why, "recorded data holds channel " + std::to_string(index) +
                                 " where channel " + std::to_string(channel.index) + " belongs");
        }
        const std::int64_t share = recordShare(layout, channel, bufferBytes);
        // A channel must store whole samples. With 3 values per sample, 299 is refused; a channel
        // of 0 values may store only 0.
        const bool whole = channel.valueCount > 0 ? stored % channel.valueCount == 0 : stored == 0;
        if (stored < 0 || stored > share || !whole) {
            return fail(why, "channel \"" + channel.name + "\" recorded " + std::to_string(stored) +
                                 " values, its share holds " + std::to_string(share) + " of " +
                                 std::to_string(channel.valueCount) + " per sample");
        }
        const auto count = static_cast<std::size_t>(stored);
        // Dividing rather than multiplying count by 4 keeps the comparison from overflowing.
        if ((bytes - at) / 4 < count) {
            return fail(why, "recorded data ends inside channel " + std::to_string(index));
        }
        read[c].reserve(count);
        for (std::size_t v = 0; v < count; ++v, at += 4) {
            const float value = readFloat(payload + at);
            if (!std::isfinite(value)) {
                return fail(why, "channel \"" + channel.name +
                                     "\" recorded a value that is not "
                                     "finite");
            }
            read[c].push_back(value);
        }
    }
    // Every byte must belong to a channel. Bytes left after the last channel refuse the reply.
    if (at != bytes) {
        return fail(why, "recorded data has " + sizeText(bytes - at) + " left over");
    }
    *values = std::move(read);
    return 0;
}

}  // namespace standin::device
