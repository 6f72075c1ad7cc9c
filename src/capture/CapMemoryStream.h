#pragma once

// A capture-protocol stream over bytes in memory, for running the command loop without a socket
// or a second thread (fuzzing, tests): the peer's side is a fixed block of input followed by its
// close, and what the server sends is kept (or only counted). A wait never waits: the stream is
// always readable, with data or with the peer's close.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/CapStream.h"

class CapMemoryStream final : public CapStream {
  public:
    enum class Output { Keep, Count };

    // input (bytes long) is what the peer sends before it closes; it is borrowed and must outlive
    // the stream.
    CapMemoryStream(const uint8_t* input, std::size_t bytes, Output output = Output::Keep);

    bool IsOpen() const override { return true; }
    int WaitReadable(std::chrono::microseconds timeout) const override;
    long Receive(void* buffer, std::size_t capacity) override;
    // Takes every byte until Shutdown, then fails with EPIPE.
    long Send(const void* data, std::size_t bytes) override;
    bool Shutdown() override;

    // What was sent, with Output::Keep (empty otherwise).
    const std::vector<uint8_t>& Sent() const { return sent_; }
    std::size_t BytesSent() const { return bytesSent_; }
    std::size_t BytesLeft() const { return bytes_ - read_; }
    bool WasShutDown() const { return shutDown_; }

  private:
    const uint8_t* input_;
    std::size_t bytes_;
    std::size_t read_ = 0;
    bool keep_;
    std::vector<uint8_t> sent_;
    std::size_t bytesSent_ = 0;
    bool shutDown_ = false;
};
