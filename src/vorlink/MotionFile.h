#pragma once

// Motion files: a stream of rigid-body poses kept as text, one row per rigid body per frame. The
// probe records them from a live server, the simulator replays them; hand-written files work too.
//
//   # Lumis Orra motion
//   # rate 120
//   # units-mm 1000
//   # body 1 CameraRig
//   frame,id,x,y,z,qx,qy,qz,qw,timestamp,timecode
//   4711,1,0.25,1.5,2,0,0.38268343,0,0.9238795,39.258333333333333,01:02:03:04
//   4712,,,,,,,,,39.266666666666666,01:02:03:04.1
//
// The header is optional. Only when the first line is "# Lumis Orra motion" are the '#' lines
// that follow it read as the server's frame rate (frames per second), its millimetres per unit
// and its rigid bodies (id, then the name with '\' and unprintable bytes written as "\\" and
// "\xHH"); every other '#' line and blank line is a comment. The column line is optional too;
// rows have 9 fields (the format before timestamps), 10 (with the frame's timestamp) or 11 (then
// also the frame's timecode), the same number throughout a file. The timecode field is the
// stream's timecode "HH:MM:SS:FF" (see vorlink/SmpteTimecode.h; a field of the words as sent may
// have three digits), followed by ".SUBFRAME" when the subframe is not 0; empty when the frame
// carried none.
// Consecutive rows with the same frame number and timestamp make one frame; a row whose id and
// pose are empty is a frame that carried no rigid body. Numbers are read and written with '.'
// whatever the locale, and floats are written so that reading them back gives the same float.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct MocapFrameOfData;
struct QueuedFrame;
struct RigidBodyData;

namespace orra::tools {

struct MotionBody {
    std::string name;
    int32_t id = 0;
};

// One rigid body's pose in one frame (server units, quaternion x, y, z, w).
struct MotionRow {
    int32_t frame = 0;  // frame number as streamed; groups rows into frames
    int32_t id = 0;
    float x = 0, y = 0, z = 0;
    float qx = 0, qy = 0, qz = 0, qw = 1;
    double timestamp = 0.0;  // server time of the frame, seconds; 0 in files without timestamps
    // The frame's timecode words as streamed (see vorlink/SmpteTimecode.h); 0 and 0 in files
    // without the timecode column and for frames that carried none.
    uint32_t timecode = 0;
    uint32_t timecodeSubframe = 0;
    bool hasBody = true;  // false: a frame that carried no rigid body (id and pose unused)
};

// Whether b belongs to the same frame as a: the same frame number and the same timestamp to the
// bit (any NaN matches any NaN).
bool SameMotionFrame(const MotionRow& a, const MotionRow& b);

// The row's id and pose into body (its other fields are left as they are).
void CopyMotionPose(const MotionRow& row, RigidBodyData* body);

struct MotionFile {
    double rate = 0.0;                // frames per second from the header; 0 when not given
    double unitsToMillimeters = 0.0;  // from the header; 0 when not given
    std::vector<MotionBody> bodies;   // from the header; empty when not given
    bool timestamps = false;          // the rows carry the frame's timestamp
    bool timecodes = false;           // and its timecode
    std::vector<MotionRow> rows;      // in file order, at least one
};

// What a reader takes in at most: the file is outside input.
struct MotionReadLimits {
    size_t maxRows = 5000000;    // about 240 MB in memory
    size_t maxLineBytes = 4096;  // the longest header line written is about 1 KB
};

// Reads a motion file. False with *error set ("line N: ..." where a line is at fault) on a
// malformed line, on more rows than the limit, a frame of more than 1000 rigid bodies or no rows
// at all. An incomplete last line (no newline, not a whole row) is left out with a warning.
bool ReadMotion(std::istream& in, MotionFile* file, std::string* error,
                std::vector<std::string>* warnings, const MotionReadLimits& limits = {});
bool ReadMotionFile(const std::string& path, MotionFile* file, std::string* error,
                    std::vector<std::string>* warnings, const MotionReadLimits& limits = {});

// Writes a motion file frame by frame, as a recording goes on. Rows leave in whole lines, so a
// file cut short by a crash still ends on a row boundary. Not thread-safe; one thread writes.
class MotionFileWriter {
  public:
    MotionFileWriter() = default;
    ~MotionFileWriter();
    MotionFileWriter(const MotionFileWriter&) = delete;
    MotionFileWriter& operator=(const MotionFileWriter&) = delete;

    // Creates or truncates path. False with *error set when it cannot.
    bool Open(const std::string& path, std::string* error);
    // The header and the column line. rate and unitsToMillimeters are left out when not
    // positive (the server did not answer) or out of the reader's range; names are cut to 255
    // bytes and the bodies to 200. With timecodes every row carries the frame's timecode too.
    bool WriteHeader(double rate, double unitsToMillimeters, const std::vector<MotionBody>& bodies,
                     bool timecodes = false);
    // One row per rigid body of the frame, or one empty row when it has none.
    bool WriteFrame(const MocapFrameOfData& frame);
    bool WriteFrame(const QueuedFrame& frame);
    // Hands what is buffered to the file.
    bool Flush();
    // Flushes, syncs and closes. False with *error set when anything written was lost.
    bool Close(std::string* error);

    size_t BufferedBytes() const { return buffer_.size(); }

  private:
    bool WriteRows(int32_t frameNumber, double timestamp, uint32_t timecode,
                   uint32_t timecodeSubframe, const RigidBodyData* bodies, int count);
    bool WriteOut();

    int fd_ = -1;
    std::string path_;
    bool timecodes_ = false;  // rows end with the timecode field
    std::string buffer_;      // whole lines not yet written
    std::string failure_;
};

}  // namespace orra::tools
