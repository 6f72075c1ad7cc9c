#pragma once
// The byte stream a device connection runs over: the TCP connection to a capture server in the
// host, bytes held in memory when the reading is fuzzed. The calls mirror the socket's, so the
// connection reads the same either way.
//
// Main thread of the host only, as the connection that owns it. A failing call leaves errno set.

#include <chrono>
#include <cstddef>

namespace standin::device {

class DeviceStream {
  public:
    virtual ~DeviceStream() = default;
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    virtual bool isOpen() const = 0;
    // 1 when a receive would not block (data, or the peer closed), 0 when the time passed, -1 on
    // error.
    virtual int waitReadable(std::chrono::microseconds timeout) const = 0;
    // 1 when a send would not block, 0 when the time passed, -1 on error.
    virtual int waitWritable(std::chrono::microseconds timeout) const = 0;
    // One receive: bytes read, 0 when the peer closed, -1 on error.
    virtual long receive(void* buffer, std::size_t capacity) = 0;
    // One send: bytes sent, or -1.
    virtual long send(const void* data, std::size_t bytes) = 0;
    // Ends sending: the peer reads the end of the stream after what was sent.
    virtual bool shutdownSend() = 0;

  protected:
    DeviceStream() = default;
};

}  // namespace standin::device
