// The host's reading of a capture server's replies, on arbitrary server bytes.
//
// Input: one mode byte, a big-endian 16-bit length n, n bytes offered as a channel info (the
// layout the other replies are read against; a six-channel layout when they do not parse), and
// the rest: the server's bytes. Mode 0 reads them through a connection over a stream held in
// memory (framing, message packets, a data request, then a drain); mode 1 reads them as data and
// start-record replies; mode 2 as a recorded-data reply (its first four bytes choose the record
// buffer's size); mode 3 as a message packet, hello, version and information reply.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceConnection.h"
#include "DeviceProtocol.h"
#include "DeviceStream.h"

namespace {

using namespace standin::device;

constexpr std::size_t kMaxInputBytes = 64 * 1024;

void put(std::vector<std::uint8_t>* bytes, std::int32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    }
}

ChannelLayout sixChannels() {
    std::vector<std::uint8_t> info;
    for (std::int32_t v : {1, 0, 100, 0, 100, 0, 524288, 1, 7, 0}) {
        put(&info, v);
    }
    for (std::int32_t i = 0; i < 7; ++i) {
        put(&info, i);
        put(&info, i == 0 ? -1 : 0);
        put(&info, i == 0 ? 1 : -1);
        put(&info, i == 0 || i == 6 ? -1 : i + 1);
        info.resize(info.size() + 32, 0);
        if (i > 0) {
            info[info.size() - 32] = static_cast<std::uint8_t>('A' + i);
        }
        put(&info, i == 0 ? 7 : 2 + i);
        put(&info, i == 0 ? 200 : 0);
        put(&info, i == 0 ? 0 : 1);
        info.resize(info.size() + 36, 0);
    }
    ChannelLayout layout;
    std::string why;
    (void)readChannelInfo(info.data(), info.size(), &layout, &why);
    return layout;
}

// The server's side as a fixed block of bytes followed by its close: a wait never waits (there
// are bytes, or the end), and what the host sends is taken and dropped until it ends sending.
class MemoryStream final : public DeviceStream {
  public:
    MemoryStream(const std::uint8_t* input, std::size_t bytes) : input_(input), bytes_(bytes) {}

    bool isOpen() const override { return true; }
    int waitReadable(std::chrono::microseconds /*timeout*/) const override { return 1; }
    int waitWritable(std::chrono::microseconds /*timeout*/) const override { return 1; }
    long receive(void* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, bytes_ - read_);
        if (n > 0) {
            std::memcpy(buffer, input_ + read_, n);
            read_ += n;
        }
        return static_cast<long>(n);
    }
    long send(const void* /*data*/, std::size_t bytes) override {
        if (sendShutDown_) {
            errno = EPIPE;
            return -1;
        }
        return static_cast<long>(bytes);
    }
    bool shutdownSend() override {
        sendShutDown_ = true;
        return true;
    }

  private:
    const std::uint8_t* input_;
    std::size_t bytes_;
    std::size_t read_ = 0;
    bool sendShutDown_ = false;
};

void stream(const ChannelLayout& layout, const std::uint8_t* data, std::size_t size) {
    ConnectionTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(10);
    timeouts.reply = std::chrono::milliseconds(10);
    DeviceConnection connection;
    connection.adopt(std::make_unique<MemoryStream>(data, size), timeouts);
    std::size_t messages = 0;
    connection.onMessage(
        [&messages](const ServerMessage& message) { messages += message.text.size(); });
    std::vector<std::uint8_t> reply;
    std::vector<float> values;
    std::string why;
    if (connection.exchange(kCodeData, {}, layout.dataReplyBytes, &reply, &why) == 0) {
        (void)readData(layout, reply.data(), reply.size(), &values, &why);
        (void)connection.drain(&why);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    size = std::min(size, kMaxInputBytes);
    const unsigned mode = data[0] % 4;
    const std::size_t infoBytes = std::min<std::size_t>((data[1] << 8) | data[2], size - 3);
    const std::uint8_t* info = data + 3;
    const std::uint8_t* rest = info + infoBytes;
    const std::size_t restBytes = size - 3 - infoBytes;

    static const ChannelLayout kSixChannels = sixChannels();
    ChannelLayout layout;
    std::string why;
    if (readChannelInfo(info, infoBytes, &layout, &why) != 0) {
        layout = kSixChannels;
    }

    switch (mode) {
        case 0:
            stream(layout, rest, restBytes);
            break;
        case 1: {
            std::vector<float> values;
            double rate = 0.0;
            (void)readData(layout, rest, restBytes, &values, &why);
            (void)readStartRecord(layout, rest, restBytes, &rate, &why);
            break;
        }
        case 2: {
            if (restBytes < 4) {
                break;
            }
            std::int32_t bufferBytes = readInt32(rest);
            if (bufferBytes < 0 || bufferBytes > kMaxRecordBufferBytes) {
                bufferBytes = 240;
            }
            std::vector<std::vector<float>> values;
            (void)readRecorded(layout, bufferBytes, rest + 4, restBytes - 4, &values, &why);
            break;
        }
        default: {
            ServerMessage message;
            ServerInfo serverInfo;
            std::int32_t version = 0;
            (void)readMessage(rest, restBytes, &message, &why);
            (void)readHello(rest, restBytes, &why);
            (void)readVersion(rest, restBytes, &version, &why);
            (void)readInfo(rest, restBytes, &serverInfo, &why);
            break;
        }
    }
    return 0;
}
