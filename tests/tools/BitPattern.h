#pragma once

#include <cstdint>
#include <cstring>

// A number's bit pattern: values that must survive a file or the wire unchanged are compared to
// the bit.
inline uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
