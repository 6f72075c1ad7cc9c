/*
 * Hands out the borrowed input in order and then reports the peer's close (0), keeps or only
 * counts what is sent, and after Shutdown ends reads with 0 and fails sends with EPIPE.
 */
#include "capture/CapMemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// A null input counts as empty, so no read ever touches it.
CapMemoryStream::CapMemoryStream(const uint8_t* input, std::size_t bytes, Output output)
    : input_(input), bytes_(input != nullptr ? bytes : 0), keep_(output == Output::Keep) {}

int CapMemoryStream::WaitReadable(std::chrono::microseconds /*timeout*/) const {
    return 1;
}

long CapMemoryStream::Receive(void* buffer, std::size_t capacity) {
    if (shutDown_) {
        return 0;
    }
    // With 10 input bytes and capacity 4, successive calls return 4, 4, 2, then 0 as the close.
    const std::size_t n = std::min(capacity, bytes_ - read_);
    if (n > 0) {
        std::memcpy(buffer, input_ + read_, n);
        read_ += n;
    }
    return static_cast<long>(n);
}

long CapMemoryStream::Send(const void* data, std::size_t bytes) {
    if (shutDown_) {
        errno = EPIPE;
        return -1;
    }
    if (keep_ && bytes > 0) {
        const auto* from = static_cast<const uint8_t*>(data);
        sent_.insert(sent_.end(), from, from + bytes);
    }
    // Counted with either Output, so BytesSent grows even when nothing is kept.
    bytesSent_ += bytes;
    return static_cast<long>(bytes);
}

bool CapMemoryStream::Shutdown() {
    shutDown_ = true;
    return true;
}
