/*
 * Converts GUIDs to and from the 38-character braced text that profiles store, and makes
 * deterministic GUIDs by hashing a name. Parsing checks length, braces and dash positions before
 * reading any digit, and writes into the Guid only after every field has read, so a failed parse
 * leaves it as it was.
 */
#include "controllers/Guid.h"

#include <cstdio>
#include <cstring>

namespace orra::controllers {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads count hexadecimal digits at text[pos]; false on any other character.
bool readHex(const std::string& text, size_t pos, size_t count, uint64_t* value) {
    // Most significant digit first: "1A" gives 0x1A. No bounds check here; guidFromText has
    // already fixed the length at 38.
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = hexValue(text[pos + i]);
        if (digit < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint64_t>(digit);
    }
    *value = v;
    return true;
}

uint64_t fnv1a64(const std::string& bytes, uint64_t seed) {
    uint64_t hash = seed;
    for (unsigned char c : bytes) {
        hash ^= c;
        // FNV-1a order: each byte is XORed in before the multiply by the 64-bit FNV prime.
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

bool Guid::operator==(const Guid& other) const {
    // Fields are compared one by one, with data4 compared bytewise.
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof data4) == 0;
}

std::string guidToText(const Guid& guid) {
    // 38 characters plus the terminating NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

bool guidFromText(const std::string& text, Guid* guid) {
    // Positions 9, 14, 19 and 24 hold the four dashes of the braced form.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    uint64_t d1 = 0;
    uint64_t d2 = 0;
    uint64_t d3 = 0;
    uint64_t d4a = 0;
    uint64_t d4b = 0;
    // The text of data4 is split into a 4-digit group (bytes 0-1) and a 12-digit group (bytes
    // 2-7).
    if (!readHex(text, 1, 8, &d1) || !readHex(text, 10, 4, &d2) || !readHex(text, 15, 4, &d3) ||
        !readHex(text, 20, 4, &d4a) || !readHex(text, 25, 12, &d4b)) {
        return false;
    }
    guid->data1 = static_cast<uint32_t>(d1);
    guid->data2 = static_cast<uint16_t>(d2);
    guid->data3 = static_cast<uint16_t>(d3);
    guid->data4[0] = static_cast<uint8_t>(d4a >> 8);
    guid->data4[1] = static_cast<uint8_t>(d4a);
    for (int i = 0; i < 6; ++i) {
        // data4[2 + i] takes bits from 8*(5-i) up, so the first two of the 12 digits become
        // data4[2].
        guid->data4[2 + i] = static_cast<uint8_t>(d4b >> (8 * (5 - i)));
    }
    return true;
}

Guid nameBasedGuid(const std::string& name) {
    // Two independent 64-bit hashes; no cryptographic strength is needed, only stability.
    const uint64_t high = fnv1a64(name, 0xCBF29CE484222325ull);
    // The second pass uses a different seed mixed with high, so the two halves are not the same
    // hash.
    const uint64_t low = fnv1a64(name, 0x84222325CBF29CE4ull ^ high);
    Guid guid;
    guid.data1 = static_cast<uint32_t>(high >> 32);
    guid.data2 = static_cast<uint16_t>(high >> 16);
    // Only bits 0-11 of high survive here and the top nibble becomes 8; bits 12-15 of high are not
    // used.
    guid.data3 = static_cast<uint16_t>((high & 0x0FFFu) | 0x8000u);  // version 8
    for (int i = 0; i < 8; ++i) {
        guid.data4[i] = static_cast<uint8_t>(low >> (8 * (7 - i)));
    }
    // The top two bits are forced to 10, keeping the other six from low.
    guid.data4[0] = static_cast<uint8_t>((guid.data4[0] & 0x3Fu) | 0x80u);  // RFC variant
    return guid;
}

}  // namespace orra::controllers
