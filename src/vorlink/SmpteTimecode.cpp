/*
 * Converts a SMPTE timecode between the packed `timecode` word, "HH:MM:SS:FF" text and a count of
 * frames since midnight at a whole frame rate. Unpack and Packed are byte-for-byte inverses, Parse
 * and Format handle text, and FrameCount and FromFrameCount count frames with no drop frames, the
 * latter wrapping at one day.
 */
#include "vorlink/SmpteTimecode.h"

#include <cstdio>

namespace {

constexpr uint64_t kSecondsPerDay = 24ull * 60 * 60;

}  // namespace

SmpteTimecode SmpteTimecode::Unpack(uint32_t timecode, uint32_t subframe) {
    SmpteTimecode out;
    // Each cast keeps only the low byte of the shifted word: 0x173B3B1D gives 23, 59, 59 and 29.
    out.hours = static_cast<uint8_t>(timecode >> 24);
    out.minutes = static_cast<uint8_t>(timecode >> 16);
    out.seconds = static_cast<uint8_t>(timecode >> 8);
    out.frames = static_cast<uint8_t>(timecode);
    out.subframe = subframe;
    return out;
}

uint32_t SmpteTimecode::Packed() const {
    return static_cast<uint32_t>(hours) << 24 | static_cast<uint32_t>(minutes) << 16 |
           static_cast<uint32_t>(seconds) << 8 | frames;
}

std::string SmpteTimecode::Format() const {
    // Sixteen bytes hold the longest text: four three-digit fields, three colons and the
    // terminator, 15 in all.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", static_cast<unsigned>(hours),
                  static_cast<unsigned>(minutes), static_cast<unsigned>(seconds),
                  static_cast<unsigned>(frames));
    return text;
}

bool SmpteTimecode::Parse(const char* text, SmpteTimecode* out) {
    if (text == nullptr) {
        return false;
    }
    unsigned fields[4] = {};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != ':') {
            return false;
        }
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Stopping at three digits keeps the sum at most 999, so it cannot overflow before the
            // 255 test.
            if (++digits > 3) {
                return false;
            }
            fields[i] = fields[i] * 10 + static_cast<unsigned>(*p - '0');
        }
        if (digits == 0 || fields[i] > 255) {
            return false;
        }
    }
    // *out is written only after the whole text has passed, so a failure leaves it untouched.
    if (*p != '\0') {
        return false;
    }
    out->hours = static_cast<uint8_t>(fields[0]);
    out->minutes = static_cast<uint8_t>(fields[1]);
    out->seconds = static_cast<uint8_t>(fields[2]);
    out->frames = static_cast<uint8_t>(fields[3]);
    out->subframe = 0;
    return true;
}

bool SmpteTimecode::InRange(unsigned rate) const {
    return hours < 24 && minutes < 60 && seconds < 60 && frames < rate;
}

uint64_t SmpteTimecode::FrameCount(unsigned rate) const {
    // At 25 fps, 01:00:00:05 gives second 3600 and count 3600 * 25 + 5 = 90005.
    const uint64_t second = (static_cast<uint64_t>(hours) * 60 + minutes) * 60 + seconds;
    return second * rate + frames;
}

SmpteTimecode SmpteTimecode::FromFrameCount(uint64_t count, unsigned rate) {
    SmpteTimecode out;
    if (rate == 0) {
        return out;
    }
    // A day at 25 fps is 2,160,000 frames, so count 2,160,001 becomes 1, that is 00:00:00:01.
    count %= kSecondsPerDay * rate;
    out.frames = static_cast<uint8_t>(count % rate);
    uint64_t second = count / rate;
    out.seconds = static_cast<uint8_t>(second % 60);
    second /= 60;
    out.minutes = static_cast<uint8_t>(second % 60);
    out.hours = static_cast<uint8_t>(second / 60);
    return out;
}
