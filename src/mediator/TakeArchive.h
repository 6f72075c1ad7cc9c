#pragma once

// The takes folder: every take recorded, kept under its own number.
//
//   take007.motion     the measured samples, in the motion-file format the simulator replays
//                      (one rigid body, positions in cm: "# units-mm 10"), with the timecode column
//   take007.keys.csv   the keys baked onto the camera, one row per scene frame
//   takes.log          one line per take, appended (see TakeEntry)
//
// Numbers go on from the highest one the log or a file name holds, so they carry on across
// sessions. Files are written under a temporary name in the folder and linked to their own name
// only when whole; an existing file is never replaced (the take takes the next free number
// instead). Main thread only; no state beyond the folder's path.

#include <cstdint>
#include <string>
#include <vector>

struct RecordedSample;

// One baked key: the scene frame, the sample's frame number and the seven keyed values
// (translate cm, rotate radians, focal length mm), in the order of the keys file's columns.
struct TakeKey {
    int32_t frame = 0;
    int32_t mocapFrame = 0;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
};

// One line of the take log.
struct TakeEntry {
    int number = 0;
    std::string date;        // local time, "YYYY-MM-DDTHH:MM:SS"
    std::string camera;      // the camera's transform
    std::string rigidBody;   // the rigid body's name (or its id when the server named none)
    int32_t firstFrame = 0;  // the scene frames the take covers; lastFrame < firstFrame: none
    int32_t lastFrame = -1;
    std::string firstTimecode;  // "HH:MM:SS:FF[.SUB]" of the first and last sample; empty: none
    std::string lastTimecode;
    uint64_t samples = 0;
    uint64_t keys = 0;
    std::string result;        // "baked", or what went wrong
    double sampleRate = 0.0;   // Hz the take was baked at
    double focalLength = 0.0;  // mm, the first sample's
};

// What the motion file's header says about the stream.
struct TakeStream {
    double frameRate = 0.0;  // the server's, 0 when unknown
    int32_t bodyId = 0;
    std::string bodyName;
};

class TakeArchive {
  public:
    // Where takes go unless a caller says otherwise.
    static constexpr const char* kFolderVariable = "LUMIS_ORRA_TAKES_DIR";
    static constexpr const char* kLogName = "takes.log";

    // The folder named by LUMIS_ORRA_TAKES_DIR, else "takes" beside the profiles folder (empty
    // when neither is known).
    static std::string defaultFolder();

    explicit TakeArchive(std::string folder);
    const std::string& folder() const { return folder_; }

    // The number the next take gets: one more than the highest in the log or in a take file's
    // name; 1 in an empty or missing folder.
    [[nodiscard]] int nextNumber() const;

    // Keeps a take: its motion file, its keys file, its samples file and its log line.
    // entry->number becomes the number used. The folder is made when missing. 0 everything kept; 1
    // otherwise, with *error saying what was not (the files that were written stay).
    [[nodiscard]] int keep(TakeEntry* entry, const std::vector<RecordedSample>& samples,
                           const std::vector<TakeKey>& keys, const TakeStream& stream,
                           std::string* error) const;

    // The log's lines in file order; a line that does not read is left out. 0 read (a missing
    // log is an empty one); 1 when the log exists but cannot be read.
    [[nodiscard]] int readLog(std::vector<TakeEntry>* entries) const;

    // The samples of the take entry names, as they were recorded, from its samples file; a take
    // without one (kept before takes had them, or written by hand) from its motion file:
    // positions in cm, angles in degrees from -180 to 180 as the live camera gets them, the
    // entry's focal length. 0 read; 1 with *error set.
    [[nodiscard]] int readSamples(const TakeEntry& entry, std::vector<RecordedSample>* samples,
                                  std::string* error) const;

    std::string motionPath(int number) const;
    std::string keysPath(int number) const;
    std::string samplesPath(int number) const;
    std::string logPath() const;

    // The log line of entry (no newline) and back; false for a line that does not read.
    static std::string formatEntry(const TakeEntry& entry);
    static bool parseEntry(const std::string& line, TakeEntry* entry);
    // A samples file's line (no newline): mocapFrame, x, y, z (cm), rx, ry, rz (degrees),
    // focalLength, timecode, timecodeSubframe, each number written so that it reads back to the
    // same value; and back, false for a line that does not read.
    static std::string formatSample(const RecordedSample& sample);
    static bool parseSample(const std::string& line, RecordedSample* sample);

  private:
    static int readExactSamples(const std::string& path, std::vector<RecordedSample>* samples,
                                std::string* error);

    std::string folder_;  // ends in '/' unless empty
};
