#pragma once

// Peers for the loopback tests: the simulator on its own 127.0.3.x address, a frame sink that
// can be waited on, and a raw socket for datagrams from strangers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VorlinkSimulator.h"
#include "platform/net/UdpSocket.h"
#include "vorlink/MocapFrameOfData.h"

// Every test owns one server address, so CTest can run them side by side.
inline std::string TestAddress(int n) {
    return "127.0.3." + std::to_string(n);
}

// Our reverse look-ups of 127.0.3.x find no name on most machines.
constexpr char kNoHostName[] = "[Client] Unable to get host information for";

inline std::unique_ptr<VorlinkSimulator> StartSimulator(VorlinkSimulatorOptions options) {
    options.quiet = true;
    auto simulator = std::make_unique<VorlinkSimulator>(options);
    EXPECT_TRUE(simulator->start()) << simulator->error();
    return simulator;
}

inline VorlinkSimulatorOptions SimulatorAt(int n, bool unicast = false) {
    VorlinkSimulatorOptions options;
    options.address = TestAddress(n);
    options.unicast = unicast;
    options.rate = 200.0;
    options.motion = SimulatedMotion::Still;
    return options;
}

// Counts delivered frames and remembers the ids seen.
class FrameSink {
  public:
    static void Handle(MocapFrameOfData* frame, void* user) {
        FrameSink* self = static_cast<FrameSink*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->frames_;
        for (int i = 0; i < frame->rigidBodyCount; ++i) {
            self->ids_.push_back(frame->rigidBodies[i].id);
        }
        self->numbers_.push_back(frame->frameNumber);
        self->changed_.notify_all();
    }

    bool WaitFor(int frames, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frames_ >= frames; });
    }

    int Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

    std::vector<int> Ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

    std::vector<int> FrameNumbers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int frames_ = 0;            // guarded by mutex_
    std::vector<int> numbers_;  // guarded by mutex_: frame numbers in order of delivery
    std::vector<int> ids_;      // guarded by mutex_
};

// A raw socket of its own on a loopback address: datagrams from a stranger, or from another
// socket on the server's address.
class Stranger {
  public:
    explicit Stranger(int n) {
        uint32_t address = 0;
        orra::platform::ParseIpv4(TestAddress(n).c_str(), &address);
        EXPECT_TRUE(socket_.Open() && socket_.Bind(address, 0));
    }
    void Send(const uint8_t* data, size_t bytes, uint32_t address, uint16_t port) {
        EXPECT_GT(socket_.SendTo(data, bytes, address, port), 0);
    }

  private:
    orra::platform::UdpSocket socket_;
};
