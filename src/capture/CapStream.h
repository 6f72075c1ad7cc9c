#pragma once

// The byte stream the capture protocol runs over. The server speaks it over the client's TCP
// connection (CapTcpStream); fuzzing and tests drive the same command loop over bytes held in
// memory (CapMemoryStream). The calls mirror the socket's, so the protocol code reads the same
// either way.
//
// One thread at a time (the capture-server thread). Results as each call says; a failing call
// leaves errno set.

#include <chrono>
#include <cstddef>

class CapStream {
  public:
    virtual ~CapStream() = default;

    virtual bool IsOpen() const = 0;
    // 1 when a Receive would not block (data, or the peer closed), 0 when the time passed, -1 on
    // error.
    virtual int WaitReadable(std::chrono::microseconds timeout) const = 0;
    // One receive: bytes read, 0 when the peer closed, -1 on error.
    virtual long Receive(void* buffer, std::size_t capacity) = 0;
    // One send: bytes sent, or -1. errno EAGAIN (or EWOULDBLOCK) means the send made no progress
    // for the stream's send time-out: the peer no longer reads.
    virtual long Send(const void* data, std::size_t bytes) = 0;
    // Ends both directions: later receives see the end, later sends fail.
    virtual bool Shutdown() = 0;

  protected:
    CapStream() = default;
    CapStream(const CapStream&) = default;
    CapStream& operator=(const CapStream&) = default;
};
