/*
 * Tests the motion-file writer and reader as a pair. MotionFileWriter is opened, given a header of
 * rate, millimetres per unit and bodies, then frames, then closed, and ReadMotionFile must give
 * every value back to the bit. Text fed straight to ReadMotion goes through the Read helper, which
 * gathers outcome, error and warnings in one ReadResult. Tables of cases pin down what the reader
 * accepts, the exact error text of each refusal, its size limits, and the optional timestamp and
 * timecode columns. The last tests show that numbers keep a '.' under a decimal-comma locale and
 * that only header answers the reader would accept are written.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BitPattern.h"
#include "TempFolder.h"
#include "VorlinkSimulator.h"
#include "common/MotionFile.h"
#include "vorlink/MocapFrameOfData.h"

namespace {

using orra::tools::MotionBody;
using orra::tools::MotionFile;
using orra::tools::MotionFileWriter;
using orra::tools::MotionReadLimits;
using orra::tools::MotionRow;
using orra::tools::ReadMotion;
using orra::tools::ReadMotionFile;

// Same float, or both not a number (the payload of a NaN is not kept).
void ExpectSameFloat(float expected, float actual) {
    // A NaN never equals itself and its payload is not kept, so only its kind is checked. Every
    // other value, -0.0 against 0.0 included, must match bit for bit.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(Bits(expected), Bits(actual)) << expected << " read back as " << actual;
    }
}

// Everything one ReadMotion call gives back, so table-driven cases can check outcome, error and
// warnings together.
struct ReadResult {
    bool ok = false;
    MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
};

// The default limits are MotionReadLimits' own; ReaderBoundsWhatItTakesIn shows they cap a line at
// 4096 bytes.
ReadResult Read(const std::string& text, const MotionReadLimits& limits = {}) {
    std::istringstream in(text);
    ReadResult result;
    result.ok = ReadMotion(in, &result.file, &result.error, &result.warnings, limits);
    return result;
}

// Floats whose text form is easy to get wrong: too few digits, subnormals, signed zero, the
// ends of the range and values that are not numbers.
const float kAwkwardFloats[] = {0.1f,
                                1.0f / 3.0f,
                                16777217.0f,
                                std::nextafter(1.0f, 2.0f),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::lowest(),
                                -0.0f,
                                -1.17549421e-38f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};

TEST(MotionFile, WrittenFramesReadBackExactly) {
    TempFolder folder;
    const std::string path = folder.File("take.csv");
    // A line break, a backslash, spaces at both ends, an empty name and a negative id must all
    // survive the header's escaping.
    const std::vector<MotionBody> bodies = {
        {"Cam Rig", 1}, {"Line\nBreak\\x41", 2}, {" edge ", 3}, {"", -4}};
    auto frame = std::make_unique<MocapFrameOfData>();
    MotionFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, &error)) << error;
    // Neither value is a short decimal, so the header text must carry enough digits to read back
    // bit for bit.
    ASSERT_TRUE(writer.WriteHeader(119.88000488281250, 25.399999618530273, bodies));

    // Frame 1: every awkward float in some field; frame 2 carries no body; then two frames of a
    // server without frame numbers, told apart by their timestamps.
    const size_t kAwkward = sizeof kAwkwardFloats / sizeof kAwkwardFloats[0];
    frame->frameNumber = 1;
    // 0.1 + 0.2 is not 0.3 in double, so a timestamp printed with too few digits would read back
    // different.
    frame->timestamp = 0.1 + 0.2;
    // There are seven floats per body. With 13 awkward values this gives (13 + 6) / 7 = 2 bodies,
    // whose 14 fields wrap round to reuse the first value once.
    frame->rigidBodyCount = static_cast<int32_t>((kAwkward + 6) / 7);
    std::vector<float> written;
    for (int b = 0; b < frame->rigidBodyCount; ++b) {
        RigidBodyData& body = frame->rigidBodies[b];
        body.id = b + 1;
        float* fields[7] = {&body.x, &body.y, &body.z, &body.qx, &body.qy, &body.qz, &body.qw};
        for (int f = 0; f < 7; ++f) {
            *fields[f] = kAwkwardFloats[(static_cast<size_t>(b) * 7 + f) % kAwkward];
            written.push_back(*fields[f]);
        }
    }
    ASSERT_TRUE(writer.WriteFrame(*frame));
    frame->frameNumber = 2;
    // This value needs all 17 significant digits to round-trip, and nine of them sit before the
    // point.
    frame->timestamp = 1e9 / 3.0;
    frame->rigidBodyCount = 0;
    ASSERT_TRUE(writer.WriteFrame(*frame));
    // Frame number -1 on both of the next two frames leaves the timestamp as the only thing that
    // tells them apart.
    frame->frameNumber = -1;
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = 7;
    // 5e-324 is the smallest subnormal double, the hardest timestamp to print and read back
    // exactly.
    for (double timestamp : {5e-324, 4.0}) {
        frame->timestamp = timestamp;
        ASSERT_TRUE(writer.WriteFrame(*frame));
    }
    ASSERT_TRUE(writer.Close(&error)) << error;

    MotionFile file;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadMotionFile(path, &file, &error, &warnings)) << error;
    // A clean write leaves the reader nothing to warn about.
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(Bits(file.rate), Bits(119.88000488281250));
    EXPECT_EQ(Bits(file.unitsToMillimeters), Bits(25.399999618530273));
    ASSERT_EQ(file.bodies.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(file.bodies[i].name, bodies[i].name);
        EXPECT_EQ(file.bodies[i].id, bodies[i].id);
    }
    EXPECT_TRUE(file.timestamps);

    // Each body of frame 1 becomes one row, so firstRows = 14 / 7 = 2. After them come one row for
    // the empty frame and one for each of the two unnumbered frames.
    const size_t firstRows = written.size() / 7;
    ASSERT_EQ(file.rows.size(), firstRows + 3);
    for (size_t r = 0; r < firstRows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const MotionRow& row = file.rows[r];
        EXPECT_EQ(row.frame, 1);
        EXPECT_EQ(row.id, static_cast<int32_t>(r + 1));
        EXPECT_TRUE(row.hasBody);
        EXPECT_EQ(Bits(row.timestamp), Bits(0.1 + 0.2));
        const float read[7] = {row.x, row.y, row.z, row.qx, row.qy, row.qz, row.qw};
        for (int f = 0; f < 7; ++f) {
            ExpectSameFloat(written[r * 7 + f], read[f]);
        }
        // Rows of one frame share frame number and timestamp, so SameMotionFrame groups them with
        // row 0.
        EXPECT_TRUE(r == 0 || orra::tools::SameMotionFrame(file.rows[0], row));
    }
    // A frame with no bodies still yields a row, marked by hasBody being false, so its frame
    // number and timestamp are kept.
    const MotionRow& empty = file.rows[firstRows];
    EXPECT_FALSE(empty.hasBody);
    EXPECT_EQ(empty.frame, 2);
    EXPECT_EQ(Bits(empty.timestamp), Bits(1e9 / 3.0));
    const MotionRow& early = file.rows[firstRows + 1];
    const MotionRow& late = file.rows[firstRows + 2];
    EXPECT_EQ(early.frame, -1);
    EXPECT_EQ(early.id, 7);
    EXPECT_EQ(Bits(early.timestamp), Bits(5e-324));
    // Both frames carry -1, so only the timestamps 5e-324 and 4.0 keep these rows from counting as
    // one frame.
    EXPECT_FALSE(orra::tools::SameMotionFrame(early, late));
}

TEST(MotionFile, TimecodeColumnKeepsTheTimecodeWordsExactly) {
    TempFolder folder;
    const std::string path = folder.File("take.csv");
    auto frame = std::make_unique<MocapFrameOfData>();
    MotionFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, &error)) << error;
    // The trailing true asks WriteHeader for the timecode column.
    ASSERT_TRUE(writer.WriteHeader(120.0, 1000.0, {{"Rig", 1}}, true));
    // The last second of a day with a subframe, no timecode, a subframe alone, words no valid
    // timecode has, and a frame without bodies that still carries one.
    const struct {
        // The tests read this word as hours, minutes, seconds and frames, one byte each from the
        // top. 0x173B3B1D thus prints as 23:59:59:29, and the subframe follows after a '.'.
        uint32_t timecode;
        uint32_t subframe;
        int bodies;
    } kFrames[] = {{0x173B3B1Du, 4, 2},
                   {0, 0, 1},
                   {0, 1, 1},
                   {0xFFFFFFFFu, 0xFFFFFFFFu, 1},
                   {0x01000000u, 0, 0}};
    int number = 100;
    for (const auto& f : kFrames) {
        frame->frameNumber = number++;
        // number has already been incremented, so the first frame gets timestamp 101 / 120.0.
        frame->timestamp = number / 120.0;
        frame->timecode = f.timecode;
        frame->timecodeSubframe = f.subframe;
        frame->rigidBodyCount = f.bodies;
        for (int b = 0; b < f.bodies; ++b) {
            frame->rigidBodies[b].id = b + 1;
        }
        ASSERT_TRUE(writer.WriteFrame(*frame));
    }
    ASSERT_TRUE(writer.Close(&error)) << error;

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The timecode column comes after the timestamp, giving eleven fields.
    EXPECT_NE(text.find("frame,id,x,y,z,qx,qy,qz,qw,timestamp,timecode\n"), std::string::npos);
    EXPECT_NE(text.find(",23:59:59:29.4\n"), std::string::npos) << text;
    // Each all-ones byte prints as 255 and the subframe as its full 32-bit value, so the writer
    // puts out words that no valid timecode has without refusing them.
    EXPECT_NE(text.find(",255:255:255:255.4294967295\n"), std::string::npos) << text;

    MotionFile file;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadMotionFile(path, &file, &error, &warnings)) << error;
    EXPECT_TRUE(file.timestamps);
    EXPECT_TRUE(file.timecodes);
    ASSERT_EQ(file.rows.size(), 6u);
    // The first frame has two bodies and so two rows; this table maps each of the six rows back to
    // its entry in kFrames.
    const size_t frameOfRow[] = {0, 0, 1, 2, 3, 4};
    for (size_t r = 0; r < file.rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(file.rows[r].timecode, kFrames[frameOfRow[r]].timecode);
        EXPECT_EQ(file.rows[r].timecodeSubframe, kFrames[frameOfRow[r]].subframe);
    }
    // The last frame had no bodies, yet row 5 still gives back its 0x01000000 timecode through the
    // loop above.
    EXPECT_FALSE(file.rows[5].hasBody);

    // Without the column, as before: no timecodes.
    ASSERT_TRUE(writer.Open(path, &error)) << error;
    ASSERT_TRUE(writer.WriteHeader(120.0, 1000.0, {}));
    ASSERT_TRUE(writer.WriteFrame(*frame));
    ASSERT_TRUE(writer.Close(&error)) << error;
    ASSERT_TRUE(ReadMotionFile(path, &file, &error, &warnings)) << error;
    EXPECT_TRUE(file.timestamps);
    EXPECT_FALSE(file.timecodes);
    // The frame still carries a timecode, but a file without the column reads it back as 0.
    EXPECT_EQ(file.rows[0].timecode, 0u);
}

TEST(MotionFile, ReadsTimecodeFieldsAndRefusesMalformedOnes) {
    const std::string columns = "frame,id,x,y,z,qx,qy,qz,qw,timestamp,timecode\n";
    const std::string expected = "line 2: expected " + columns.substr(0, columns.size() - 1);
    // An empty field means no timecode, and spaces around a field are trimmed. The subframe must
    // be plain digits that fit in 32 bits. Three parts, a part over 255, a four-digit part and ';'
    // separators are all refused.
    const struct {
        const char* field;
        bool read;
        uint32_t timecode;
        uint32_t subframe;
    } cases[] = {
        {"", true, 0, 0},
        {"00:00:00:00", true, 0, 0},
        {"1:2:3:4", true, 0x01020304u, 0},
        {"10:20:30:05.0", true, 0x0A141E05u, 0},
        {" 23:59:59:29.4 ", true, 0x173B3B1Du, 4},
        {"01:02:03", false, 0, 0},
        {"01:02:03:04.", false, 0, 0},
        {"01:02:03:04.x", false, 0, 0},
        {"01:02:03:04.+1", false, 0, 0},
        {"01:02:03:04.-1", false, 0, 0},
        {"01:02:03:04.4294967296", false, 0, 0},
        {"256:00:00:00", false, 0, 0},
        {"0001:00:00:00", false, 0, 0},
        {"01;02;03;04", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.field + "\"");
        // The second row is an empty frame row with an empty timecode field, which must read as 0.
        const ReadResult result =
            Read(columns + "1,7,0,1,2,0,0,0,1,0.5," + c.field + "\n2,,,,,,,,,0.6,\n");
        ASSERT_EQ(result.ok, c.read) << result.error;
        if (!c.read) {
            EXPECT_EQ(result.error, expected);
            continue;
        }
        EXPECT_TRUE(result.file.timecodes);
        EXPECT_EQ(result.file.rows[0].timecode, c.timecode);
        EXPECT_EQ(result.file.rows[0].timecodeSubframe, c.subframe);
        EXPECT_EQ(result.file.rows[1].timecode, 0u);
    }
    // Eleven fields without the column line are a timecoded file too.
    const ReadResult bare = Read("1,7,0,1,2,0,0,0,1,0.5,01:00:00:00\n");
    ASSERT_TRUE(bare.ok) << bare.error;
    EXPECT_TRUE(bare.file.timecodes);
    EXPECT_EQ(bare.file.rows[0].timecode, 0x01000000u);
}

// What each file is read as, or refused with.
struct ReadCase {
    const char* name;
    std::string text;
    std::string error;    // empty: read
    size_t rows;          // when read
    bool timestamps;      // when read
    std::string warning;  // the one warning expected, if any
};

// Builds count nine-field rows that all belong to one frame, with ids 0 to count - 1, so the
// per-frame body limit can be reached.
std::string Rows(int count, const char* frame) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(frame) + "," + std::to_string(i) + ",0,0,0,0,0,0,1\n";
    }
    return text;
}

TEST(MotionFile, ReadsOlderAndRecordedFilesAndRefusesMalformedOnes) {
    // A recorded file: the magic first line, a header, the column line, and a last row with no
    // newline.
    const std::string recorded =
        "# Lumis Orra motion\n# rate 60\n# body 1 Rig\n"
        "frame,id,x,y,z,qx,qy,qz,qw,timestamp\n"
        "7,1,1,2,3,0,0,0,1,0.5\n"
        "8,1,1,2,3,0,0,0,1,0.516666";
    // A last line without a newline is kept in the first case, but left out with a warning in the
    // recorded file and in the older file whose row is short. A header line that is bad refuses
    // the file; an unknown key or a line like a header is read as a comment.
    const ReadCase cases[] = {
        {"older file with column line, comments, blank lines, CRLF and signs",
         "frame,id,x,y,z,qx,qy,qz,qw\r\n# a comment\n\n1, 7, "
         "+0.5,1,2,0,0,0,1\r\n2,7,-1e-3,1,2,0,0,0,1",
         "", 2, false, ""},
        {"older column names differ", "frame;id;x\n1,7,0,1,2,0,0,0,1\n", "", 1, false, ""},
        {"comments that look like header lines in a file without the magic line",
         "# body of the rig\n# rate: fast\n1,7,0,1,2,0,0,0,1\n", "", 1, false, ""},
        {"timestamps without a header", "1,7,0,1,2,0,0,0,1,0.25\n", "", 1, true, ""},
        {"values that are not numbers pass through", "1,7,nan,inf,-inf,0,0,0,1\n", "", 1, false,
         ""},
        {"empty frame row", "1,,,,,,,,,0.5\n2,7,0,1,2,0,0,0,1,0.6\n", "", 2, true, ""},
        {"recorded file cut inside its last field", recorded, "", 1, true,
         "line 6: incomplete last line left out"},
        {"older file cut inside a row", "1,7,0,1,2,0,0,0,1\n2,7,0,1", "", 1, false,
         "line 2: incomplete last line left out"},
        {"unknown header keys are comments",
         "# Lumis Orra motion\n# operator Kim\n1,7,0,1,2,0,0,0,1\n", "", 1, false, ""},
        {"malformed row", "1,7,0,1,2,0,0,0,1\n1,7,0,1,x,0,0,0,1\n2,7,0,1,2,0,0,0,1\n",
         "line 2: expected frame,id,x,y,z,qx,qy,qz,qw", 0, false, ""},
        {"row width changes", "1,7,0,1,2,0,0,0,1,0.5\n2,7,0,1,2,0,0,0,1\n",
         "line 2: expected frame,id,x,y,z,qx,qy,qz,qw,timestamp", 0, false, ""},
        {"width fixed by the column line",
         "frame,id,x,y,z,qx,qy,qz,qw,timestamp\n1,7,0,1,2,0,0,0,1\n",
         "line 2: expected frame,id,x,y,z,qx,qy,qz,qw,timestamp", 0, false, ""},
        {"half an empty row", "1,,,,0,,,,\n", "line 1: expected frame,id,x,y,z,qx,qy,qz,qw", 0,
         false, ""},
        {"frame number past 32 bits", "4294967296,7,0,1,2,0,0,0,1\n",
         "line 1: expected frame,id,x,y,z,qx,qy,qz,qw", 0, false, ""},
        {"float out of range", "1,7,1e39,1,2,0,0,0,1\n",
         "line 1: expected frame,id,x,y,z,qx,qy,qz,qw", 0, false, ""},
        {"bad rate", "# Lumis Orra motion\n# rate -5\n1,7,0,1,2,0,0,0,1\n",
         "line 2: expected # rate FRAMES-PER-SECOND", 0, false, ""},
        {"bad units", "# Lumis Orra motion\n# units-mm 0\n1,7,0,1,2,0,0,0,1\n",
         "line 2: expected # units-mm MILLIMETRES-PER-UNIT", 0, false, ""},
        {"bad escape in a name", "# Lumis Orra motion\n# body 3 A\\q\n1,7,0,1,2,0,0,0,1\n",
         "line 2: expected # body ID NAME (at most 255 bytes)", 0, false, ""},
        {"name too long",
         "# Lumis Orra motion\n# body 3 " + std::string(256, 'n') + "\n1,7,0,1,2,0,0,0,1\n",
         "line 2: expected # body ID NAME (at most 255 bytes)", 0, false, ""},
        {"only a header", "# Lumis Orra motion\n# rate 60\nframe,id,x,y,z,qx,qy,qz,qw\n", "no rows",
         0, false, ""},
        {"a frame of more than 1000 bodies", Rows(1001, "5"),
         "line 1001: more than 1000 rigid bodies in one frame", 0, false, ""},
        {"1000 bodies in a frame, then the next frame", Rows(1000, "5") + Rows(1, "6"), "", 1001,
         false, ""},
    };
    // The error must match exactly, and each case allows at most the one warning it names.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = Read(c.text);
        EXPECT_EQ(result.ok, c.error.empty());
        EXPECT_EQ(result.error, c.error);
        if (result.ok) {
            EXPECT_EQ(result.file.rows.size(), c.rows);
            EXPECT_EQ(result.file.timestamps, c.timestamps);
        }
        EXPECT_EQ(result.warnings.size(), c.warning.empty() ? 0u : 1u);
        if (!c.warning.empty() && !result.warnings.empty()) {
            EXPECT_EQ(result.warnings[0], c.warning);
        }
    }
}

// The fourth row trips maxRows = 3, and the 102-byte comment line trips maxLineBytes = 64 before
// any row is read.
TEST(MotionFile, ReaderBoundsWhatItTakesIn) {
    MotionReadLimits limits;
    limits.maxRows = 3;
    limits.maxLineBytes = 64;
    ReadResult result = Read(Rows(3, "1"), limits);
    EXPECT_TRUE(result.ok) << result.error;
    result = Read(Rows(4, "1"), limits);
    EXPECT_EQ(result.error, "line 4: more than 3 rows; split the file");
    result = Read("# " + std::string(100, 'c') + "\n" + Rows(1, "1"), limits);
    EXPECT_EQ(result.error, "line 1: longer than 64 bytes");
    // The defaults hold a long session and refuse a runaway line.
    result = Read("1,7," + std::string(1 << 20, '0') + ",1,2,0,0,0,1\n");
    EXPECT_EQ(result.error, "line 1: longer than 4096 bytes");
}

// A host that runs the simulator in-process may have switched to a locale that writes numbers
// with a decimal comma; the files keep the '.'.
// Puts the process locale back when the test ends, however it ends.
class LocaleRestorer {
  public:
    // Querying with nullptr returns the current name. It is copied into a string because the next
    // setlocale call may overwrite the buffer it points to.
    LocaleRestorer() : previous_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleRestorer() { std::setlocale(LC_ALL, previous_.c_str()); }

  private:
    const std::string previous_;
};

TEST(MotionFile, NumbersKeepTheDecimalPointInAnyLocale) {
    TempFolder folder;
    LocaleRestorer restorer;
    bool switched = false;
    // Several spellings of decimal-comma locales are tried; the || stops at the first one the
    // machine has.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        switched = switched || std::setlocale(LC_ALL, name) != nullptr;
    }
    if (!switched) {
        // Build one for this test when the machine has the locale sources (a single-byte
        // character set builds in a moment).
        const std::string command = "localedef -i de_DE -f ISO-8859-1 " +
                                    folder.File("de_DE.ISO-8859-1") + " >/dev/null 2>&1";
        // localedef builds the locale into the temporary folder. LOCPATH points setlocale there
        // only for the switch, and is then removed again.
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", folder.Path().c_str(), 1);
            switched = std::setlocale(LC_ALL, "de_DE.ISO-8859-1") != nullptr;
            ::unsetenv("LOCPATH");
        }
    }
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    char text[16];
    // This check proves the switch took effect: printf now writes a decimal comma.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5");

    auto frame = std::make_unique<MocapFrameOfData>();
    frame->frameNumber = 3;
    frame->timestamp = 0.25;
    frame->rigidBodyCount = 1;
    frame->rigidBodies[0].id = 1;
    frame->rigidBodies[0].x = 1.5f;
    MotionFileWriter writer;
    std::string error;
    const std::string path = folder.File("take.csv");
    ASSERT_TRUE(writer.Open(path, &error));
    // Under this locale these values would print as 59,94 and 0,1 unless the writer keeps the '.'.
    ASSERT_TRUE(writer.WriteHeader(59.94, 0.1, {}));
    ASSERT_TRUE(writer.WriteFrame(*frame));
    ASSERT_TRUE(writer.Close(&error));
    const std::string written = ReadText(path);
    EXPECT_NE(written.find("# rate 59.94\n# units-mm 0.1\n"), std::string::npos) << written;
    // With a comma in 1.5 the row would gain a field, so the '.' is checked right after the frame
    // number and id.
    EXPECT_NE(written.find("\n3,1,1.5,"), std::string::npos) << written;

    std::vector<SimulatedPose> rows;
    // The simulator's own CSV parser must read the file back under the same decimal-comma locale.
    ASSERT_TRUE(VorlinkSimulator::ParseMotionCsv(written, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].x, 1.5f);
    EXPECT_EQ(rows[0].timestamp, 0.25);
}

// Whatever the server answered, the recording must replay: answers the reader would refuse are
// left out of the header.
TEST(MotionFile, HeaderKeepsOnlyAnswersThatReadBack) {
    TempFolder folder;
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        // rate and units are given to WriteHeader; readRate and readUnits are what the reader
        // reports, 0 meaning the answer was left out.
        double rate, units;
        double readRate, readUnits;
    } cases[] = {
        {120.0, 1000.0, 120.0, 1000.0},
        {0.0, -1.0, 0.0, 0.0},
        {1e9, 1e39, 0.0, 0.0},
        {kNaN, std::numeric_limits<double>::infinity(), 0.0, 0.0},
    };
    std::vector<MotionBody> bodies;
    // 250 bodies with 300-byte names are more than the header keeps: the reader sees only the
    // first 200, each name cut to 255 bytes.
    for (int i = 0; i < 250; ++i) {
        bodies.push_back(MotionBody{std::string(300, 'n'), i});
    }
    auto frame = std::make_unique<MocapFrameOfData>();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " fps, " + std::to_string(c.units) + " mm");
        const std::string path = folder.File("take.csv");
        MotionFileWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, &error)) << error;
        ASSERT_TRUE(writer.WriteHeader(c.rate, c.units, bodies));
        // One frame is written so the file has a row; a file with only a header is refused with
        // "no rows".
        ASSERT_TRUE(writer.WriteFrame(*frame));
        ASSERT_TRUE(writer.Close(&error)) << error;
        MotionFile file;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ReadMotionFile(path, &file, &error, &warnings)) << error;
        EXPECT_EQ(file.rate, c.readRate);
        EXPECT_EQ(file.unitsToMillimeters, c.readUnits);
        ASSERT_EQ(file.bodies.size(), 200u);
        EXPECT_EQ(file.bodies[0].name, std::string(255, 'n'));
    }
}

TEST(MotionFile, WriterReportsAFileItCannotWrite) {
    MotionFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open("/nonexistent-folder/take.csv", &error));
    EXPECT_EQ(error.rfind("cannot write /nonexistent-folder/take.csv: ", 0), 0u) << error;
    // A full disk: the failure surfaces no later than Close.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    ASSERT_TRUE(writer.Open("/dev/full", &error)) << error;
    // The header's result is left unchecked because a buffered write can still succeed here.
    writer.WriteHeader(0.0, 0.0, {});
    EXPECT_FALSE(writer.Close(&error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

}  // namespace
