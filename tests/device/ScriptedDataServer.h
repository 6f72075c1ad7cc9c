#pragma once

// A data server that answers from a script, on a real TCP connection: it accepts one client,
// reads each request, checks its code and sends the scripted bytes back. It records every
// request it read, so a test sees exactly what the host's device client sent. Replies are built
// here byte by byte from the protocol's layouts (not with the capture server's code), so the
// client is checked against a reading of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/TcpSocket.h"

namespace device_test {

using Bytes = std::vector<std::uint8_t>;

// Generous: a loaded two-core machine must not fail a test by being slow.
constexpr auto kPeerTimeout = std::chrono::seconds(20);

inline void PutInt(Bytes* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

inline void PutFloat(Bytes* bytes, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt(bytes, static_cast<std::int32_t>(bits));
}

inline Bytes Message(std::int32_t code, const Bytes& payload) {
    Bytes bytes;
    PutInt(&bytes, code);
    PutInt(&bytes, static_cast<std::int32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

inline Bytes Ints(std::initializer_list<std::int32_t> values) {
    Bytes bytes;
    for (std::int32_t v : values) {
        PutInt(&bytes, v);
    }
    return bytes;
}

inline Bytes Report(std::int32_t severity, const std::string& text) {
    Bytes payload;
    PutInt(&payload, severity);
    payload.resize(260, 0);
    std::memcpy(payload.data() + 4, text.data(), std::min<std::size_t>(text.size(), 256));
    return Message(0, payload);
}

inline Bytes Info(const std::string& name) {
    Bytes payload(336, 0);
    std::memcpy(payload.data(), name.data(), std::min<std::size_t>(name.size(), 64));
    std::memcpy(payload.data() + 64, "2.5", 3);
    const std::string description = "scripted";
    std::memcpy(payload.data() + 80, description.data(), description.size());
    return Message(3, payload);
}

// The channel info of channels with the given names and value counts: rates 1 to 100.
struct ChannelSpec {
    std::string name;
    std::int32_t valueCount = 1;
};
inline Bytes ChannelInfoPayload(const std::vector<ChannelSpec>& channels) {
    const auto records = static_cast<std::int32_t>(channels.size() + 1);
    Bytes payload = Ints({1, 0, 100, 0, 100, 0, 524288, 1, records, 0});
    const auto record = [&payload](std::int32_t index, std::int32_t parent, std::int32_t child,
                                   std::int32_t sibling, const std::string& name, std::int32_t type,
                                   std::int32_t capacity, std::int32_t size) {
        const Bytes head = Ints({index, parent, child, sibling});
        payload.insert(payload.end(), head.begin(), head.end());
        Bytes text(32, 0);
        std::memcpy(text.data(), name.data(), std::min<std::size_t>(name.size(), 32));
        payload.insert(payload.end(), text.begin(), text.end());
        const Bytes tail = Ints({type, capacity, size});
        payload.insert(payload.end(), tail.begin(), tail.end());
        payload.resize(payload.size() + 36, 0);
    };
    record(0, -1, channels.empty() ? -1 : 1, -1, "", records, 200, 0);
    for (std::int32_t i = 1; i < records; ++i) {
        record(i, 0, -1, i + 1 < records ? i + 1 : -1, channels[i - 1].name, 2 + i, 0,
               channels[i - 1].valueCount);
    }
    return payload;
}

inline std::vector<ChannelSpec> PoseChannelSpecs() {
    return {{"PosX"}, {"PosY"}, {"PosZ"}, {"RotX"}, {"RotY"}, {"RotZ"}};
}

// A data reply of one-value channels 1, 2, ... holding values.
inline Bytes DataPayload(const std::vector<float>& values) {
    Bytes payload;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PutInt(&payload, static_cast<std::int32_t>(i + 1));
        PutInt(&payload, 1);
        PutFloat(&payload, values[i]);
    }
    return payload;
}

struct Step {
    std::int32_t request = -1;  // the code the client must send
    Bytes reply;                // sent back as it is (may be empty: silence)
    bool thenClose = false;     // the server leaves after the reply
};

// The steps of a client that defines a device on a six-channel server.
inline std::vector<Step> HandshakeSteps() {
    return {{1, Message(1, Ints({1}))},
            {2, Message(2, Ints({300, 0}))},
            {3, Info("Scripted")},
            {4, Message(4, ChannelInfoPayload(PoseChannelSpecs()))}};
}

class ScriptedDataServer {
  public:
    // Listens on a free port of 127.0.0.1 (the system's choice, so tests never collide) and
    // serves the script on a thread of its own.
    explicit ScriptedDataServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        int resolverError = 0;
        if (!listener_.BindListener("0", orra::platform::IpFamily::V4,
                                    orra::platform::ListenScope::Loopback, &resolverError) ||
            !listener_.Listen(1) || (port_ = listener_.LocalPort()) <= 0) {
            ADD_FAILURE() << "the scripted server cannot listen";
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedDataServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ScriptedDataServer(const ScriptedDataServer&) = delete;
    ScriptedDataServer& operator=(const ScriptedDataServer&) = delete;

    int Port() const { return port_; }
    // The server's name as a "host:port".
    std::string Name() const { return "127.0.0.1:" + std::to_string(port_); }

    // Has bytes sent to the client unasked, as soon as the server thread next looks (while it
    // waits for a request).
    void Push(const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        pushes_.push_back(bytes);
    }

    // Waits until the script has run to its end and the client closed or went silent; the codes
    // of every request read, in order (a request after the script is recorded too).
    std::vector<std::int32_t> Finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<std::int32_t> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Payload of the n-th request read.
    Bytes Payload(std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        return n < payloads_.size() ? payloads_[n] : Bytes();
    }
    // The client ended its stream (after the script, or after its quit).
    bool ClientClosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clientClosed_;
    }

  private:
    bool ReadExactly(std::uint8_t* into, std::size_t bytes) {
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
        while (got < bytes) {
            if (stop_ || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            FlushPushes();
            const int ready = client_.WaitReadable(std::chrono::milliseconds(10));
            if (ready < 0) {
                return false;
            }
            if (ready == 0) {
                continue;
            }
            const long n = client_.Receive(into + got, bytes - got);
            if (n <= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                clientClosed_ = true;
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    void SendAll(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = client_.Send(bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    void FlushPushes() {
        std::vector<Bytes> pushes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pushes.swap(pushes_);
        }
        for (const Bytes& bytes : pushes) {
            SendAll(bytes);
        }
    }
    // One request: its code, or -1 when the client closed or went silent.
    std::int32_t ReadRequest() {
        std::uint8_t header[8];
        if (!ReadExactly(header, sizeof header)) {
            return -1;
        }
        const std::int32_t code = static_cast<std::int32_t>(
            (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
            (std::uint32_t(header[2]) << 8) | header[3]);
        const std::int32_t length = static_cast<std::int32_t>(
            (std::uint32_t(header[4]) << 24) | (std::uint32_t(header[5]) << 16) |
            (std::uint32_t(header[6]) << 8) | header[7]);
        if (length < 0 || length > 4096) {
            ADD_FAILURE() << "request " << code << " announces " << length << " bytes";
            return -1;
        }
        Bytes payload(static_cast<std::size_t>(length));
        if (length > 0 && !ReadExactly(payload.data(), payload.size())) {
            return -1;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(code);
        payloads_.push_back(payload);
        return code;
    }
    void Serve() {
        const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
        for (;;) {
            if (stop_ || std::chrono::steady_clock::now() > deadline) {
                return;
            }
            if (listener_.WaitReadable(std::chrono::milliseconds(10)) > 0) {
                break;
            }
        }
        if (!listener_.Accept(&client_)) {
            return;
        }
        listener_.Close();
        client_.SetNoDelay(true);
        for (const Step& step : steps_) {
            const std::int32_t code = ReadRequest();
            if (code != step.request) {
                ADD_FAILURE() << "scripted server wanted request " << step.request << ", read "
                              << code;
                return;
            }
            SendAll(step.reply);
            if (step.thenClose) {
                client_.Close();
                return;
            }
        }
        // Whatever the client sends after the script is recorded until it quits or closes; a
        // quit is answered by closing, as a capture server does.
        for (;;) {
            const std::int32_t code = ReadRequest();
            if (code == 9) {
                // After its quit a client sends nothing more: the next read finds the end.
                if (ReadRequest() >= 0) {
                    ADD_FAILURE() << "the client spoke after its quit";
                }
                break;
            }
            if (code < 0) {
                break;
            }
        }
        client_.Close();
    }

    std::vector<Step> steps_;
    int port_ = -1;
    orra::platform::TcpSocket listener_;  // server thread (after construction)
    orra::platform::TcpSocket client_;    // server thread
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::int32_t> received_;  // guarded by mutex_
    std::vector<Bytes> payloads_;         // guarded by mutex_
    std::vector<Bytes> pushes_;           // guarded by mutex_
    bool clientClosed_ = false;           // guarded by mutex_
    std::thread thread_;
};

}  // namespace device_test
