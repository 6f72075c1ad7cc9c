#pragma once

// Bounded little-endian reading of received payloads. Internal to the packet code.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlink_detail {

// Walks [data, data + size). Every read checks the bytes left first; a read that does not
// fit sets the failed flag, reads nothing and leaves the output untouched, so callers can
// check once after a group of reads.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Position() const { return position_; }
    size_t Remaining() const { return size_ - position_; }
    bool Failed() const { return failed_; }

    bool Skip(size_t bytes) {
        if (!Fits(bytes)) {
            return false;
        }
        position_ += bytes;
        return true;
    }

    bool ReadU16(uint16_t& out) {
        if (!Fits(2)) {
            return false;
        }
        const uint8_t* p = data_ + position_;
        out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        position_ += 2;
        return true;
    }

    bool ReadI16(int16_t& out) {
        uint16_t value = 0;
        if (!ReadU16(value)) {
            return false;
        }
        out = static_cast<int16_t>(value);
        return true;
    }

    bool ReadU32(uint32_t& out) {
        if (!Fits(4)) {
            return false;
        }
        const uint8_t* p = data_ + position_;
        out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        position_ += 4;
        return true;
    }

    bool ReadI32(int32_t& out) {
        uint32_t value = 0;
        if (!ReadU32(value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }

    bool ReadU64(uint64_t& out) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!Fits(8)) {
            return false;
        }
        ReadU32(low);
        ReadU32(high);
        out = (static_cast<uint64_t>(high) << 32) | low;
        return true;
    }

    bool ReadF32(float& out) {
        uint32_t bits = 0;
        if (!ReadU32(bits)) {
            return false;
        }
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

    bool ReadF64(double& out) {
        uint64_t bits = 0;
        if (!ReadU64(bits)) {
            return false;
        }
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

    // Reads a NUL-terminated text and copies at most capacity - 1 characters of it into out,
    // always terminated. A text without its NUL inside the payload fails.
    bool ReadText(char* out, size_t capacity) {
        if (failed_) {
            return false;
        }
        const void* end = std::memchr(data_ + position_, 0, size_ - position_);
        if (end == nullptr) {
            failed_ = true;
            return false;
        }
        size_t length = static_cast<const uint8_t*>(end) - (data_ + position_);
        if (out != nullptr && capacity > 0) {
            size_t kept = length < capacity - 1 ? length : capacity - 1;
            std::memcpy(out, data_ + position_, kept);
            out[kept] = '\0';
        }
        position_ += length + 1;
        return true;
    }

  private:
    bool Fits(size_t bytes) {
        if (failed_ || bytes > size_ - position_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace vorlink_detail
