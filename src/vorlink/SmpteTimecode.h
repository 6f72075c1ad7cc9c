#pragma once

// A frame's SMPTE timecode as the stream carries it. The frame's `timecode` word packs hours,
// minutes, seconds and frames one byte each, from the high byte to the low byte, so 23:59:59:29
// is 0x173B3B1D; `timecodeSubframe` is the subframe as a plain number. A server without a
// timecode source sends 0 in both words, which is also how 00:00:00:00 subframe 0 reads: such a
// frame is taken to carry no timecode.
//
// Plain data: no threads, no allocation except the text Format() returns.

#include <cstdint>
#include <string>

struct SmpteTimecode {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    uint32_t subframe = 0;

    // Largest frame rate the counting functions take: frame numbers must fit "FF".
    static constexpr unsigned kMaxRate = 100;

    // The fields of the two words as sent. Any value decodes; a field out of its range (minute 75,
    // say) is kept as it is, for the caller to show or check.
    static SmpteTimecode Unpack(uint32_t timecode, uint32_t subframe);
    // Whether the words carry a timecode: either is not 0.
    static bool Carried(uint32_t timecode, uint32_t subframe) {
        return timecode != 0 || subframe != 0;
    }
    // The `timecode` word: hours in the high byte, frames in the low one.
    uint32_t Packed() const;

    // "HH:MM:SS:FF", two digits a field (three for a value over 99, which a valid timecode never
    // has). The subframe is not shown.
    std::string Format() const;

    // Reads "H:M:S:F": four fields of 1 to 3 digits, each at most 255, separated by ':'. The
    // subframe is set to 0. False (and *out untouched) on anything else; ranges are not checked
    // (see InRange).
    static bool Parse(const char* text, SmpteTimecode* out);

    // Hours 0-23, minutes and seconds 0-59, frames below rate.
    bool InRange(unsigned rate) const;

    // Frames since 00:00:00:00 at rate frames per second (no drop frames). Call only when
    // InRange(rate) and rate is 1 to kMaxRate.
    uint64_t FrameCount(unsigned rate) const;
    // The timecode count frames after 00:00:00:00 at rate frames per second, modulo one day, so
    // that 23:59:59:(rate-1) is followed by 00:00:00:00. rate must be 1 to kMaxRate. Subframe 0.
    static SmpteTimecode FromFrameCount(uint64_t count, unsigned rate);
};
