#pragma once

// The client's TCP connection as the stream the capture protocol runs over. It borrows the
// socket, which must outlive it; closing the socket stays with its owner.

#include "capture/CapStream.h"
#include "platform/net/TcpSocket.h"

class CapTcpStream final : public CapStream {
  public:
    explicit CapTcpStream(orra::platform::TcpSocket& socket) : socket_(socket) {}

    bool IsOpen() const override { return socket_.IsOpen(); }
    int WaitReadable(std::chrono::microseconds timeout) const override {
        return socket_.WaitReadable(timeout);
    }
    long Receive(void* buffer, std::size_t capacity) override {
        return socket_.Receive(buffer, capacity);
    }
    long Send(const void* data, std::size_t bytes) override { return socket_.Send(data, bytes); }
    bool Shutdown() override { return socket_.Shutdown(); }

  private:
    orra::platform::TcpSocket& socket_;
};
