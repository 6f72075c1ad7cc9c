/*
 * Checks the SmpteTimecode value type in three ways: unpacking a 32-bit word into hours, minutes,
 * seconds and frames and packing it back, parsing and formatting colon-separated text, and
 * converting to and from a count of frames since midnight at a given rate. A table of packed words
 * drives a round trip through Unpack, Format, Packed and Parse, so each row must agree in every
 * direction at once. Further tests pin down what Parse refuses, that a refusal leaves its output
 * untouched, and how InRange and FromFrameCount treat the end of a day.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vorlink/SmpteTimecode.h"

namespace {

// One row of the round-trip table: the packed word and the text must both describe the four listed
// fields.
struct PackingCase {
    uint32_t packed;
    const char* text;
    int hours, minutes, seconds, frames;
};

// Hours in the high byte, frames in the low one.
const PackingCase kPacking[] = {
    {0x00000000u, "00:00:00:00", 0, 0, 0, 0},
    {0x01000000u, "01:00:00:00", 1, 0, 0, 0},
    {0x00000001u, "00:00:00:01", 0, 0, 0, 1},
    {0x0A141E05u, "10:20:30:05", 10, 20, 30, 5},
    {0x173B3B1Du, "23:59:59:29", 23, 59, 59, 29},
    // Out of range as sent: shown as it is, all three digits.
    {0xFFFF6400u, "255:255:100:00", 255, 255, 100, 0},
};

TEST(SmpteTimecode, UnpacksFormatsAndPacksHighByteFirst) {
    for (const PackingCase& c : kPacking) {
        SCOPED_TRACE(c.text);
        // The subframe of 7 is passed only to check that Unpack keeps it; it takes no part in
        // Packed, since the parsed copy with subframe 0 packs to the same word.
        const SmpteTimecode tc = SmpteTimecode::Unpack(c.packed, 7);
        EXPECT_EQ(tc.hours, c.hours);
        EXPECT_EQ(tc.minutes, c.minutes);
        EXPECT_EQ(tc.seconds, c.seconds);
        EXPECT_EQ(tc.frames, c.frames);
        EXPECT_EQ(tc.subframe, 7u);
        EXPECT_EQ(tc.Format(), c.text);
        EXPECT_EQ(tc.Packed(), c.packed);
        SmpteTimecode parsed;
        // Parsing the formatted text must give back the same packed word, so Format and Parse
        // agree even for the three-digit out-of-range row.
        ASSERT_TRUE(SmpteTimecode::Parse(c.text, &parsed));
        EXPECT_EQ(parsed.Packed(), c.packed);
        EXPECT_EQ(parsed.subframe, 0u);
    }
    // Either word alone marks a frame that carries a timecode.
    EXPECT_FALSE(SmpteTimecode::Carried(0, 0));
    // Carried takes two words, and a nonzero value in either one is enough.
    EXPECT_TRUE(SmpteTimecode::Carried(0, 1));
    EXPECT_TRUE(SmpteTimecode::Carried(0x01000000u, 0));
}

TEST(SmpteTimecode, ParseTakesFourShortFieldsOnly) {
    SmpteTimecode tc;
    // Single-digit fields are accepted: 1:2:3:4 packs one byte per field, high byte first, into
    // 0x01020304.
    ASSERT_TRUE(SmpteTimecode::Parse("1:2:3:4", &tc));
    EXPECT_EQ(tc.Packed(), 0x01020304u);
    // Sets a marker field so that, after the refusals below, the test can tell whether any failed
    // Parse wrote into tc.
    tc.hours = 9;
    // Covers wrong field counts, non-digits, other separators, leading or trailing characters,
    // empty fields, signs, four digits, and 256, which does not fit the byte a field packs into.
    for (const char* bad : {"", "01:02:03", "01:02:03:04:05", "01:02:03:4a", "01-02-03-04",
                            "01:02:03:04;", "1000:00:00:00", "256:00:00:00", " 01:00:00:00",
                            "01::00:00", "01:00:00:", "+1:00:00:00", "01:00:00:00.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SmpteTimecode::Parse(bad, &tc));
    }
    EXPECT_FALSE(SmpteTimecode::Parse(nullptr, &tc));
    EXPECT_EQ(tc.hours, 9) << "a refused text leaves the timecode alone";
}

TEST(SmpteTimecode, CountsFramesOfTheDayAndRollsOverAtMidnight) {
    SmpteTimecode last;
    ASSERT_TRUE(SmpteTimecode::Parse("23:59:59:29", &last));
    // InRange checks against the given rate: frame 29 exists at 30 frames per second, whose frames
    // run 0 to 29.
    EXPECT_TRUE(last.InRange(30));
    EXPECT_FALSE(last.InRange(24));  // no frame 29 at 24 frames per second
    // Frames in one day at 30 per second are 24*60*60*30 = 2,592,000, and the last timecode of the
    // day is one less than that.
    const uint64_t day = 24ull * 60 * 60 * 30;
    EXPECT_EQ(last.FrameCount(30), day - 1);
    EXPECT_EQ(SmpteTimecode::FromFrameCount(day - 1, 30).Format(), "23:59:59:29");
    // A count of exactly one day wraps to midnight, so FromFrameCount works within a single day.
    EXPECT_EQ(SmpteTimecode::FromFrameCount(day, 30).Format(), "00:00:00:00");
    // Three whole days drop out, and the remaining 31 frames at 30 per second make one second and
    // one frame.
    EXPECT_EQ(SmpteTimecode::FromFrameCount(3 * day + 31, 30).Format(), "00:00:01:01");

    SmpteTimecode hour;
    ASSERT_TRUE(SmpteTimecode::Parse("01:00:00:00", &hour));
    // One hour at 24 per second is 3600*24 = 86,400 frames; adding 23 stays within the second, and
    // adding 24 carries into the next one.
    EXPECT_EQ(hour.FrameCount(24), 3600u * 24);
    EXPECT_EQ(SmpteTimecode::FromFrameCount(hour.FrameCount(24) + 23, 24).Format(), "01:00:00:23");
    EXPECT_EQ(SmpteTimecode::FromFrameCount(hour.FrameCount(24) + 24, 24).Format(), "01:00:01:00");
    // Parse accepts these because each field fits a byte, but InRange rejects hour 24 and minute
    // or second 60.
    for (const char* outside : {"24:00:00:00", "00:60:00:00", "00:00:60:00"}) {
        SCOPED_TRACE(outside);
        SmpteTimecode tc;
        ASSERT_TRUE(SmpteTimecode::Parse(outside, &tc));
        EXPECT_FALSE(tc.InRange(30));
    }
}

}  // namespace
