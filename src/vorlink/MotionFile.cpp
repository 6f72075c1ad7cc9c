/*
 * Reads and writes rigid-body motion recordings as text: a magic line, '#' header lines for rate,
 * units and named bodies, a column line, then comma-separated rows of 9, 10 or 11 fields, one
 * rigid body per row. ReadMotion walks a stream line by line, fixes the row width from the column
 * line or the first row, and fills a MotionFile only when the whole read succeeds.
 * MotionFileWriter gathers text in buffer_ and writes it to a POSIX descriptor at 64 KB, on Flush
 * and on Close, keeping the first failure in failure_. A writer is used as Open, WriteHeader,
 * WriteFrame per frame, then Close or destruction.
 */
#include "vorlink/MotionFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "vorlink/DataDescriptions.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/QueuedFrame.h"
#include "vorlink/SmpteTimecode.h"

namespace orra::tools {

namespace {

constexpr char kMagicLine[] = "# Lumis Orra motion";
// Column names in row order; the first 9, 10 or 11 give the three row widths the reader knows.
constexpr std::string_view kColumns[] = {"frame", "id", "x",  "y",         "z",       "qx",
                                         "qy",    "qz", "qw", "timestamp", "timecode"};
constexpr size_t kPoseFields = 9;       // frame, id and the pose
constexpr size_t kTimedFields = 10;     // and the timestamp
constexpr size_t kTimecodeFields = 11;  // and the timecode
constexpr size_t kMaxNameBytes = 255;
constexpr double kMaxRate = 1e6;
// Large enough that a recording is written in few system calls, small enough that a crash
// loses little.
constexpr size_t kWriteChunkBytes = 64 * 1024;

// Strips spaces, tabs and the carriage return of a CRLF line; an all-blank text gives an empty
// view.
std::string_view Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Always yields at least one field, and empty ones are kept: "1,,2" gives three fields and "1,"
// gives two. For the last field comma is npos, and substr with that length takes the rest.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(Trim(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// Hand-written files may carry a '+' sign, which from_chars does not take.
std::string_view WithoutPlus(std::string_view text) {
    // Drops a single leading '+': "+5" becomes "5", while "+", "++5" and "+-5" stay as they are
    // and fail to parse.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T* out) {
    text = WithoutPlus(text);
    if (text.empty()) {
        return false;
    }
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    *out = value;
    return true;
}

template <typename T>
void AppendNumber(std::string& out, T value) {
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

std::string LineError(size_t number, const std::string& what) {
    return "line " + std::to_string(number) + ": " + what;
}

bool KnownWidth(size_t width) {
    return width == kPoseFields || width == kTimedFields || width == kTimecodeFields;
}

// An unknown width falls back to the nine pose columns: width 7 gives "expected
// frame,id,x,y,z,qx,qy,qz,qw".
std::string ExpectedColumns(size_t width) {
    std::string text = "expected ";
    for (size_t i = 0; i < (KnownWidth(width) ? width : kPoseFields); ++i) {
        text += std::string(i ? "," : "") + std::string(kColumns[i]);
    }
    return text;
}

// Reads up to the next newline. False at the end of the input. *complete is false for a last
// line without a newline; *tooLong is set (and the rest of the line skipped) past maxBytes.
bool ReadLine(std::streambuf& in, size_t maxBytes, std::string* line, bool* complete,
              bool* tooLong) {
    // A blank line returns true with an empty line, and the end of input right after a newline
    // returns false. Bytes past maxBytes are consumed but dropped, so a refused line never spills
    // into the next call.
    line->clear();
    *complete = false;
    *tooLong = false;
    bool any = false;
    for (;;) {
        const int c = in.sbumpc();
        if (c == std::char_traits<char>::eof()) {
            return any;
        }
        any = true;
        if (c == '\n') {
            *complete = true;
            return true;
        }
        if (line->size() >= maxBytes) {
            *tooLong = true;
        } else {
            line->push_back(static_cast<char>(c));
        }
    }
}

// Names come from the server: a newline in one must not become a row of the file.
std::string EscapeName(const std::string& name) {
    // A backslash is doubled, and control bytes, DEL and a space at either end become \xHH: "a\nb"
    // is written as a\x0ab. Other bytes, UTF-8 included, pass unchanged.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool edgeSpace = c == ' ' && (i == 0 || i + 1 == name.size());
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f || edgeSpace) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool UnescapeName(std::string_view text, std::string* name) {
    // Reverses EscapeName: a doubled backslash gives one, and \x with exactly two hex digits gives
    // that byte; any other backslash sequence fails. The 255-byte limit applies to the decoded
    // name.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        unsigned value = 0;
        if (i + 3 >= text.size() || text[i + 1] != 'x') {
            return false;
        }
        const auto result = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        if (result.ec != std::errc() || result.ptr != text.data() + i + 4) {
            return false;
        }
        out += static_cast<char>(value);
        i += 3;
    }
    if (out.size() > kMaxNameBytes) {
        return false;
    }
    *name = std::move(out);
    return true;
}

// A '#' line under the magic line. Keys the reader does not know are comments.
bool ReadHeaderLine(std::string_view line, MotionFile* file, std::string* what) {
    // The key is the first word after '#': "# rate 120" gives key "rate" and rest "120"; a line
    // holding only a key leaves rest empty.
    line = Trim(line.substr(1));
    const size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "rate") {
        double rate = 0.0;
        // The negated comparison also refuses NaN.
        if (!ParseNumber(Trim(rest), &rate) || !(rate > 0.0) || rate > kMaxRate) {
            *what = "expected # rate FRAMES-PER-SECOND";
            return false;
        }
        file->rate = rate;
    } else if (key == "units-mm") {
        double units = 0.0;
        // Zero, negatives, NaN and values above the largest float are refused.
        if (!ParseNumber(Trim(rest), &units) || !(units > 0.0) ||
            units > std::numeric_limits<float>::max()) {
            *what = "expected # units-mm MILLIMETRES-PER-UNIT";
            return false;
        }
        file->unitsToMillimeters = units;
    } else if (key == "body") {
        // "# body 7" reads id 7 with an empty name; otherwise the name is everything after the
        // first space following the id.
        const size_t idEnd = rest.find(' ');
        MotionBody body;
        if (!ParseNumber(rest.substr(0, idEnd), &body.id) ||
            (idEnd != std::string_view::npos &&
             !UnescapeName(rest.substr(idEnd + 1), &body.name))) {
            *what = "expected # body ID NAME (at most 255 bytes)";
            return false;
        }
        if (file->bodies.size() >= static_cast<size_t>(kMaxDataDescriptions)) {
            *what = "more than " + std::to_string(kMaxDataDescriptions) + " rigid bodies";
            return false;
        }
        file->bodies.push_back(std::move(body));
    }
    return true;
}

// "HH:MM:SS:FF" with an optional ".SUBFRAME"; empty for a frame without a timecode.
bool ParseTimecode(std::string_view text, uint32_t* timecode, uint32_t* subframe) {
    *timecode = 0;
    *subframe = 0;
    if (text.empty()) {
        return true;
    }
    const size_t dot = text.find('.');
    SmpteTimecode fields;
    // Longest valid text: four three-digit fields and their colons.
    const std::string_view clock = text.substr(0, dot);
    if (clock.size() > 15 || !SmpteTimecode::Parse(std::string(clock).c_str(), &fields)) {
        return false;
    }
    if (dot != std::string_view::npos) {
        const std::string_view sub = text.substr(dot + 1);
        // The first-digit check refuses a sign that ParseNumber would accept; "01:02:03:04.7"
        // gives subframe 7.
        if (sub.empty() || sub[0] < '0' || sub[0] > '9' || !ParseNumber(sub, subframe)) {
            return false;
        }
    }
    *timecode = fields.Packed();
    return true;
}

void AppendTimecode(std::string& out, uint32_t timecode, uint32_t subframe) {
    // A timecode the frame does not carry leaves the field empty, which ParseTimecode reads back
    // as none; a zero subframe is not written and reads back as 0.
    if (!SmpteTimecode::Carried(timecode, subframe)) {
        return;
    }
    out += SmpteTimecode::Unpack(timecode, subframe).Format();
    if (subframe != 0) {
        out += '.';
        AppendNumber(out, subframe);
    }
}

// fields must hold width entries. On failure row may be partly filled; the caller then drops it.
bool ReadRow(const std::vector<std::string_view>& fields, size_t width, MotionRow* row) {
    if (!ParseNumber(fields[0], &row->frame)) {
        return false;
    }
    if (width >= kTimedFields && !ParseNumber(fields[kPoseFields], &row->timestamp)) {
        return false;
    }
    if (width >= kTimecodeFields &&
        !ParseTimecode(fields[kTimedFields], &row->timecode, &row->timecodeSubframe)) {
        return false;
    }
    // Fields 1 to 8 all empty mark a frame with no rigid body, as WriteRows writes for a count of
    // 0; otherwise id and all seven pose values must parse.
    bool empty = true;
    for (size_t i = 1; i < kPoseFields; ++i) {
        empty = empty && fields[i].empty();
    }
    if (empty) {
        row->hasBody = false;
        return true;
    }
    float* values[7] = {&row->x, &row->y, &row->z, &row->qx, &row->qy, &row->qz, &row->qw};
    if (!ParseNumber(fields[1], &row->id)) {
        return false;
    }
    for (size_t i = 0; i < 7; ++i) {
        if (!ParseNumber(fields[2 + i], values[i])) {
            return false;
        }
    }
    return true;
}

// Bit equality, so 0.0 and -0.0 (written "0" and "-0") are different timestamps, as they are after
// reading back.
uint64_t Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void CopyMotionPose(const MotionRow& row, RigidBodyData* body) {
    body->id = row.id;
    body->x = row.x;
    body->y = row.y;
    body->z = row.z;
    body->qx = row.qx;
    body->qy = row.qy;
    body->qz = row.qz;
    body->qw = row.qw;
}

// Consecutive rows with the same frame number and timestamp belong to one frame; ReadMotion counts
// bodies per frame by this.
bool SameMotionFrame(const MotionRow& a, const MotionRow& b) {
    // A NaN is written as "nan" whatever its payload, so NaNs must group alike before and after.
    return a.frame == b.frame && (Bits(a.timestamp) == Bits(b.timestamp) ||
                                  (std::isnan(a.timestamp) && std::isnan(b.timestamp)));
}

bool ReadMotion(std::istream& in, MotionFile* file, std::string* error,
                std::vector<std::string>* warnings, const MotionReadLimits& limits) {
    // Everything is read into parsed and moved out only at the end, so *file is untouched on any
    // failure.
    MotionFile parsed;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        *error = "cannot read";
        return false;
    }
    std::string line;
    size_t number = 0;
    size_t width = 0;       // fields per row; 0 until the column line or the first row says
    bool header = false;    // in the '#' lines under the magic line
    bool recorded = false;  // the magic line came first: every line of ours ends in a newline
    bool columnsSeen = false;
    int frameBodies = 0;  // rigid bodies of the frame the last row belongs to
    bool complete = false;
    bool tooLong = false;
    // Lines are numbered from 1 for messages; a too-long line is an error even when it is the
    // last.
    while (ReadLine(*buffer, limits.maxLineBytes, &line, &complete, &tooLong)) {
        ++number;
        if (tooLong) {
            *error =
                LineError(number, "longer than " + std::to_string(limits.maxLineBytes) + " bytes");
            return false;
        }
        // A recording cut off mid-write leaves a partial last row; what came before is good.
        auto leaveOut = [&] {
            if (warnings != nullptr) {
                warnings->push_back(LineError(number, "incomplete last line left out"));
            }
        };
        // On an incomplete last line a problem becomes a warning and reading stops with the rows
        // so far; on a complete line it is the error. True means keep the rows.
        auto refuse = [&](const std::string& what) {
            if (!complete) {
                leaveOut();
                return true;
            }
            *error = LineError(number, what);
            return false;
        };
        const std::string_view trimmed = Trim(line);
        if (number == 1 && trimmed == kMagicLine) {
            header = true;
            recorded = true;
            continue;
        }
        if (trimmed.empty()) {
            continue;
        }
        // A last row that lost only digits of its last field still reads as a row.
        if (!complete && recorded) {
            leaveOut();
            break;
        }
        // '#' lines are header lines only in the unbroken run under the magic line; elsewhere, and
        // in files without it, they are comments.
        if (trimmed[0] == '#') {
            std::string what;
            if (header && !ReadHeaderLine(trimmed, &parsed, &what)) {
                if (!refuse(what)) {
                    return false;
                }
                break;
            }
            continue;
        }
        header = false;
        std::vector<std::string_view> fields = SplitFields(trimmed);
        // A column line is looked for only once and only before the first row; a later line
        // starting "frame" is taken as a row and refused.
        if (parsed.rows.empty() && !columnsSeen && trimmed.substr(0, 5) == "frame") {
            columnsSeen = true;
            bool named = KnownWidth(fields.size());
            for (size_t i = 0; named && i < fields.size(); ++i) {
                named = fields[i] == kColumns[i];
            }
            // Older files may name their columns differently; then the rows tell.
            width = named ? fields.size() : 0;
            continue;
        }
        // Width comes from a named column line, else from the first row, and every later row must
        // match it: a first row of 10 fields makes every row need a timestamp.
        const size_t expected = width != 0 ? width : fields.size();
        MotionRow row;
        if (!KnownWidth(expected) || fields.size() != expected ||
            !ReadRow(fields, expected, &row)) {
            if (!refuse(ExpectedColumns(expected))) {
                return false;
            }
            break;
        }
        width = expected;
        if (parsed.rows.size() >= limits.maxRows) {
            *error = LineError(
                number, "more than " + std::to_string(limits.maxRows) + " rows; split the file");
            return false;
        }
        const bool sameFrame = !parsed.rows.empty() && SameMotionFrame(parsed.rows.back(), row);
        // A new frame restarts the count at 0 or 1, so the 1001st body row of one frame is
        // refused.
        frameBodies = (sameFrame ? frameBodies : 0) + (row.hasBody ? 1 : 0);
        if (frameBodies > kMaxRigidBodies) {
            *error = LineError(number, "more than " + std::to_string(kMaxRigidBodies) +
                                           " rigid bodies in one frame");
            return false;
        }
        parsed.rows.push_back(row);
    }
    if (parsed.rows.empty()) {
        *error = "no rows";
        return false;
    }
    // With rows read, width is one of 9, 10 or 11.
    parsed.timestamps = width == kTimedFields || width == kTimecodeFields;
    parsed.timecodes = width == kTimecodeFields;
    *file = std::move(parsed);
    return true;
}

bool ReadMotionFile(const std::string& path, MotionFile* file, std::string* error,
                    std::vector<std::string>* warnings, const MotionReadLimits& limits) {
    // Cleared so a failed open reports only an errno set by it; when none is set the message is
    // plain.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno != 0 ? std::string("cannot read: ") + std::strerror(errno) : "cannot read";
        return false;
    }
    return ReadMotion(in, file, error, warnings, limits);
}

// Any close error is dropped; call Close first to learn it.
MotionFileWriter::~MotionFileWriter() {
    std::string ignored;
    Close(&ignored);
}

bool MotionFileWriter::Open(const std::string& path, std::string* error) {
    std::string ignored;
    // A file already open is flushed and closed first.
    Close(&ignored);
    // O_TRUNC replaces an existing file, the process umask reduces the mode, and O_CLOEXEC keeps
    // the descriptor out of programs this process starts.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    timecodes_ = false;
    buffer_.clear();
    failure_.clear();
    return true;
}

bool MotionFileWriter::WriteHeader(double rate, double unitsToMillimeters,
                                   const std::vector<MotionBody>& bodies, bool timecodes) {
    timecodes_ = timecodes;
    buffer_ += kMagicLine;
    buffer_ += '\n';
    // What a server answered is not trusted: a value the reader would refuse is left out, so the
    // recording still replays (at the simulator's defaults).
    if (rate > 0.0 && rate <= kMaxRate) {
        buffer_ += "# rate ";
        AppendNumber(buffer_, rate);
        buffer_ += '\n';
    }
    if (unitsToMillimeters > 0.0 && unitsToMillimeters <= std::numeric_limits<float>::max()) {
        buffer_ += "# units-mm ";
        AppendNumber(buffer_, unitsToMillimeters);
        buffer_ += '\n';
    }
    // At most 200 bodies, each name cut to 255 bytes before escaping, matching what ReadHeaderLine
    // accepts.
    for (size_t i = 0; i < bodies.size() && i < static_cast<size_t>(kMaxDataDescriptions); ++i) {
        const MotionBody& body = bodies[i];
        buffer_ += "# body ";
        AppendNumber(buffer_, body.id);
        buffer_ += ' ';
        buffer_ += EscapeName(body.name.substr(0, kMaxNameBytes));
        buffer_ += '\n';
    }
    // The timestamp column is always written, the timecode column only with timecodes, so rows
    // have 10 or 11 fields.
    for (size_t i = 0; i < (timecodes ? kTimecodeFields : kTimedFields); ++i) {
        buffer_ += std::string(i ? "," : "") + std::string(kColumns[i]);
    }
    buffer_ += '\n';
    return Flush();
}

bool MotionFileWriter::WriteFrame(const MocapFrameOfData& frame) {
    // A negative count writes the empty-frame row; more than 1000 bodies are cut to the reader's
    // per-frame limit.
    const int count =
        frame.rigidBodyCount < 0 ? 0 : std::min<int32_t>(frame.rigidBodyCount, kMaxRigidBodies);
    return WriteRows(frame.frameNumber, frame.timestamp, frame.timecode, frame.timecodeSubframe,
                     frame.rigidBodies, count);
}

bool MotionFileWriter::WriteFrame(const QueuedFrame& frame) {
    const int count = static_cast<int>(std::min<size_t>(frame.rigidBodies.size(), kMaxRigidBodies));
    return WriteRows(frame.frameNumber, frame.timestamp, frame.timecode, frame.timecodeSubframe,
                     frame.rigidBodies.data(), count);
}

bool MotionFileWriter::WriteRows(int32_t frameNumber, double timestamp, uint32_t timecode,
                                 uint32_t timecodeSubframe, const RigidBodyData* bodies,
                                 int count) {
    // Appends the timestamp and, when the header announced timecodes, the timecode, then ends the
    // row.
    auto rowEnd = [&] {
        buffer_ += ',';
        AppendNumber(buffer_, timestamp);
        if (timecodes_) {
            buffer_ += ',';
            AppendTimecode(buffer_, timecode, timecodeSubframe);
        }
        buffer_ += '\n';
    };
    // A frame with no body is still one row: frame 5 at 0.5 s gives "5,,,,,,,,,0.5", ten fields
    // with the eight pose fields empty.
    if (count == 0) {
        AppendNumber(buffer_, frameNumber);
        buffer_ += ",,,,,,,,";
        rowEnd();
    }
    for (int i = 0; i < count; ++i) {
        const RigidBodyData& body = bodies[i];
        AppendNumber(buffer_, frameNumber);
        buffer_ += ',';
        AppendNumber(buffer_, body.id);
        for (float value : {body.x, body.y, body.z, body.qx, body.qy, body.qz, body.qw}) {
            buffer_ += ',';
            AppendNumber(buffer_, value);
        }
        rowEnd();
    }
    // Text stays in memory until the buffer reaches 64 KB; below that, true means only that the
    // rows were buffered.
    return buffer_.size() < kWriteChunkBytes || WriteOut();
}

bool MotionFileWriter::Flush() {
    return WriteOut();
}

bool MotionFileWriter::WriteOut() {
    // A failure is sticky: the buffer is kept and every later write and flush returns false.
    if (!failure_.empty()) {
        return false;
    }
    if (fd_ < 0) {
        failure_ = "not open";
        return false;
    }
    size_t written = 0;
    while (written < buffer_.size()) {
        // Partial writes are continued and an interrupted call is retried; a return of 0 is taken
        // as EIO.
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure_ = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : EIO);
            // Only the unwritten tail stays in the buffer.
            buffer_.erase(0, written);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool MotionFileWriter::Close(std::string* error) {
    if (fd_ < 0) {
        return true;
    }
    // Its result lands in failure_, checked below.
    WriteOut();
    // Pipes and character devices cannot be synced; that is no loss.
    if (failure_.empty() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        failure_ = "cannot write " + path_ + ": " + std::strerror(errno);
    }
    // An EINTR from close is not reported.
    if (::close(fd_) != 0 && failure_.empty() && errno != EINTR) {
        failure_ = "cannot write " + path_ + ": " + std::strerror(errno);
    }
    // Reset in every case, so a second Close returns true.
    fd_ = -1;
    if (!failure_.empty()) {
        *error = failure_;
        return false;
    }
    return true;
}

}  // namespace orra::tools
