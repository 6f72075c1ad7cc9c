/*
 * Stores recorded camera takes in a folder, three files per take number plus one log. The files
 * are a motion file in the replay format, a keys CSV and a samples CSV that keeps the exact
 * doubles. keep writes each file under a temporary name first, then hard-links all three to the
 * first number where every name is free, and only then appends an escaped log line. nextNumber
 * takes the highest number it finds in file names or the log, plus one. readSamples prefers the
 * exact samples CSV and otherwise rebuilds samples from the motion file, turning its quaternions
 * back into degrees.
 */
#include "mediator/TakeArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "vorlink/MotionFile.h"
#include "vorlink/QueuedFrame.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
// Take numbers run from 1 to this. numberInName and parseEntry reject larger ones, and nextNumber
// never returns one above it.
constexpr int kMaxNumber = 999999;
// Tries at a free number when a file of the chosen one appears meanwhile.
constexpr int kNumberTries = 16;
constexpr const char* kLogColumns =
    "take,date,camera,rigidBody,firstFrame,lastFrame,firstTimecode,lastTimecode,samples,keys,"
    "result,sampleRate,focalLength";
// Must match the 13 names in kLogColumns and the fields formatEntry writes. parseEntry drops a
// line with any other count.
constexpr int kLogFields = 13;
constexpr const char* kSampleColumns =
    "mocapFrame,x,y,z,rx,ry,rz,focalLength,timecode,timecodeSubframe";
// Must match the 10 names in kSampleColumns and the fields formatSample writes.
constexpr std::size_t kSampleFields = 10;
// Samples a take file may hold: two hours at 240 Hz, with room to spare.
constexpr std::size_t kMostSamples = 5000000;

// An empty folder stays empty, which is how keep recognises that no folder is set.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string systemError(int error) {
    return std::strerror(error);
}

// Shortest text that reads back as the same double.
std::string number(double value) {
    // 64 characters hold any double that to_chars writes, so the value round-trips exactly through
    // real().
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Names may hold anything: '\', ',' and bytes outside printable ASCII become "\\" and "\xHH".
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == ',' || c < 0x20 || c > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses escaped. A backslash followed by neither another backslash nor "x" and two hex digits
// fails the whole field. Example: "\x2C" gives ",".
bool unescaped(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += '\\';
            ++i;
            continue;
        }
        if (i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            *out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// The take number in a file name "takeNNN.<anything>"; 0 for any other name.
int numberInName(const char* name) {
    if (std::strncmp(name, "take", 4) != 0) {
        return 0;
    }
    const char* digits = name + 4;
    int value = 0;
    const auto result = std::from_chars(digits, digits + std::strlen(digits), value);
    if (result.ec != std::errc() || result.ptr == digits || *result.ptr != '.' || value < 0 ||
        value > kMaxNumber) {
        return 0;
    }
    return value;
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
    return lstat(path.c_str(), &info) == 0;
}

// Makes folder and the folders above it. 0, or an errno.
int makeFolders(const std::string& folder) {
    std::string path;
    std::size_t from = 0;
    while (from < folder.size()) {
        const std::size_t slash = folder.find('/', from);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        path = folder.substr(0, end);
        from = end + 1;
        if (path.empty()) {
            continue;
        }
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        return errno;
    }
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// A unique temporary file in the folder, for a file named finalName. Empty with *error set
// when it cannot be made.
std::string temporaryFor(const std::string& folder, const std::string& finalName,
                         std::string* error) {
    // The leading '.' keeps numberInName from counting the file. mkstemp replaces the six X in the
    // writable copy and creates the file empty, and the descriptor is closed because the caller
    // reopens the file by path.
    std::string pattern = folder + "." + finalName + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *error = "cannot write in " + folder + ": " + systemError(errno);
        return std::string();
    }
    close(fd);
    return std::string(buffer.data());
}

// Writes text whole to path (which exists), syncs it. 0 or an errno.
int writeWhole(const std::string& path, const std::string& text) {
    // There is no O_CREAT, so path must already exist, as temporaryFor ensures. O_TRUNC clears
    // anything there.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    std::size_t done = 0;
    int error = 0;
    // write may return less than asked for, so the loop continues from done. An interrupted call
    // is simply retried.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // EINVAL from fsync means the file cannot be synced and is not treated as a failure.
    if (error == 0 && fsync(fd) != 0 && errno != EINVAL) {
        error = errno;
    }
    // A close error is reported only when nothing failed earlier, so the first error wins.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Opens path for reading when it is a plain file (a device would read without end): 0, ENOENT
// when there is none, or another errno.
int openPlainFile(const std::string& path, std::ifstream* in) {
    struct stat info;
    // stat follows links, so a link to a plain file is accepted. readLog relies on ENOENT to treat
    // a missing log as empty.
    if (stat(path.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    in->open(path);
    return *in ? 0 : EIO;
}

// Splits on every comma, so "a,,b" gives three fields, "" gives one empty field and a trailing
// comma gives a trailing empty field.
std::vector<std::string> commaFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        fields.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return fields;
}

// The whole of text as a number of out's type.
template <typename T>
bool integer(const std::string& text, T* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool real(const std::string& text, double* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string keysText(const std::vector<TakeKey>& keys) {
    std::string text =
        "frame,mocapFrame,translateX,translateY,translateZ,rotateX,rotateY,rotateZ,"
        "focalLength\n";
    for (const TakeKey& key : keys) {
        text += std::to_string(key.frame) + ',' + std::to_string(key.mocapFrame);
        for (double value : key.values) {
            text += ',' + number(value);
        }
        text += '\n';
    }
    return text;
}

// Degrees to a quaternion for R = Rz(z) Ry(y) Rx(x), the order the camera's angles are in.
void quaternionOf(const double degrees[3], float q[4]) {
    const double hx = degrees[0] * kRadiansPerDegree / 2;
    const double hy = degrees[1] * kRadiansPerDegree / 2;
    const double hz = degrees[2] * kRadiansPerDegree / 2;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    q[0] = static_cast<float>(sx * cy * cz - cx * sy * sz);
    q[1] = static_cast<float>(cx * sy * cz + sx * cy * sz);
    q[2] = static_cast<float>(cx * cy * sz - sx * sy * cz);
    q[3] = static_cast<float>(cx * cy * cz + sx * sy * sz);
}

// And back, in degrees, each angle in (-180, 180] and y in [-90, 90].
void degreesOf(const float q[4], double degrees[3]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double norm = std::sqrt(x * x + y * y + z * z + w * w);
    const double s = norm > 0 ? 1.0 / norm : 0.0;
    const double qx = x * s, qy = y * s, qz = z * s, qw = norm > 0 ? w * s : 1.0;
    degrees[0] = std::atan2(2 * (qw * qx + qy * qz), 1 - 2 * (qx * qx + qy * qy));
    degrees[1] = std::asin(std::clamp(2 * (qw * qy - qz * qx), -1.0, 1.0));
    degrees[2] = std::atan2(2 * (qw * qz + qx * qy), 1 - 2 * (qy * qy + qz * qz));
    for (int k = 0; k < 3; ++k) {
        degrees[k] /= kRadiansPerDegree;
    }
}

std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // Local time to the second, with no zone in the text.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace

// A non-empty environment value wins. Otherwise the folder is "takes" beside the profiles folder:
// "/x/profiles/" gives "/x/takes", and a profiles text without a slash gives a relative "takes".
// An empty profiles folder gives an empty result, which keep reports as no takes folder.
std::string TakeArchive::defaultFolder() {
    const char* named = std::getenv(kFolderVariable);
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    std::string profiles = profilesFolder;
    while (!profiles.empty() && profiles.back() == '/') {
        profiles.pop_back();
    }
    if (profiles.empty()) {
        return std::string();
    }
    const std::size_t slash = profiles.rfind('/');
    return (slash == std::string::npos ? std::string() : profiles.substr(0, slash + 1)) + "takes";
}

TakeArchive::TakeArchive(std::string folder) : folder_(withSlash(std::move(folder))) {}

std::string TakeArchive::motionPath(int number) const {
    char name[32];
    // Pads to at least three digits: 7 gives "take007.motion". 1234 gives "take1234.motion", which
    // numberInName still reads back.
    std::snprintf(name, sizeof name, "take%03d.motion", number);
    return folder_ + name;
}

std::string TakeArchive::keysPath(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "take%03d.keys.csv", number);
    return folder_ + name;
}

std::string TakeArchive::samplesPath(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "take%03d.samples.csv", number);
    return folder_ + name;
}

// Fields follow kSampleColumns, and parseSample reads them back in the same order.
std::string TakeArchive::formatSample(const RecordedSample& s) {
    return std::to_string(s.mocapFrame) + ',' + number(s.x) + ',' + number(s.y) + ',' +
           number(s.z) + ',' + number(s.rx) + ',' + number(s.ry) + ',' + number(s.rz) + ',' +
           number(s.focalLength) + ',' + std::to_string(s.timecode) + ',' +
           std::to_string(s.timecodeSubframe);
}

// On failure *sample is left untouched.
bool TakeArchive::parseSample(const std::string& line, RecordedSample* sample) {
    const std::vector<std::string> fields = commaFields(line);
    if (fields.size() != kSampleFields) {
        return false;
    }
    RecordedSample s;
    const bool ok = integer(fields[0], &s.mocapFrame) && real(fields[1], &s.x) &&
                    real(fields[2], &s.y) && real(fields[3], &s.z) && real(fields[4], &s.rx) &&
                    real(fields[5], &s.ry) && real(fields[6], &s.rz) &&
                    real(fields[7], &s.focalLength) && integer(fields[8], &s.timecode) &&
                    integer(fields[9], &s.timecodeSubframe);
    if (ok) {
        *sample = s;
    }
    return ok;
}

std::string TakeArchive::logPath() const {
    return folder_ + kLogName;
}

// Log entries count as well as file names, so a number whose files were deleted but which is still
// logged is not reused. An unreadable folder or log adds nothing. Example: take003 on disk and 5
// in the log give 6. At kMaxNumber the result stays kMaxNumber.
int TakeArchive::nextNumber() const {
    int highest = 0;
    if (DIR* dir = opendir(folder_.empty() ? "." : folder_.c_str())) {
        while (const dirent* item = readdir(dir)) {
            highest = std::max(highest, numberInName(item->d_name));
        }
        closedir(dir);
    }
    std::vector<TakeEntry> entries;
    if (readLog(&entries) == 0) {
        for (const TakeEntry& entry : entries) {
            highest = std::max(highest, entry.number);
        }
    }
    return std::min(highest, kMaxNumber - 1) + 1;
}

std::string TakeArchive::formatEntry(const TakeEntry& e) {
    return std::to_string(e.number) + ',' + escaped(e.date) + ',' + escaped(e.camera) + ',' +
           escaped(e.rigidBody) + ',' + std::to_string(e.firstFrame) + ',' +
           std::to_string(e.lastFrame) + ',' + escaped(e.firstTimecode) + ',' +
           escaped(e.lastTimecode) + ',' + std::to_string(e.samples) + ',' +
           std::to_string(e.keys) + ',' + escaped(e.result) + ',' + number(e.sampleRate) + ',' +
           number(e.focalLength);
}

// The column header line fails here because "take" is not an integer, so readLog skips it like any
// line it cannot read.
bool TakeArchive::parseEntry(const std::string& line, TakeEntry* entry) {
    const std::vector<std::string> fields = commaFields(line);
    if (fields.size() != kLogFields) {
        return false;
    }
    TakeEntry e;
    const bool ok = integer(fields[0], &e.number) && e.number > 0 && e.number <= kMaxNumber &&
                    unescaped(fields[1], &e.date) && unescaped(fields[2], &e.camera) &&
                    unescaped(fields[3], &e.rigidBody) && integer(fields[4], &e.firstFrame) &&
                    integer(fields[5], &e.lastFrame) && unescaped(fields[6], &e.firstTimecode) &&
                    unescaped(fields[7], &e.lastTimecode) && integer(fields[8], &e.samples) &&
                    integer(fields[9], &e.keys) && unescaped(fields[10], &e.result) &&
                    real(fields[11], &e.sampleRate) && real(fields[12], &e.focalLength);
    if (ok) {
        *entry = std::move(e);
    }
    return ok;
}

// A missing log gives 0 with no entries, and any other open failure gives 1. Lines that do not
// parse are skipped, not reported.
int TakeArchive::readLog(std::vector<TakeEntry>* entries) const {
    entries->clear();
    std::ifstream in;
    if (const int opened = openPlainFile(logPath(), &in)) {
        return opened == ENOENT ? 0 : 1;
    }
    // A line longer than any the log holds is someone else's: the reader stops there.
    constexpr std::streamsize kLongestLine = 8192;
    std::vector<char> line(kLongestLine + 1);
    // A line longer than kLongestLine sets failbit and ends the loop, and the entries read so far
    // are still returned with 0.
    while (in.getline(line.data(), kLongestLine + 1)) {
        TakeEntry entry;
        if (parseEntry(std::string(line.data()), &entry)) {
            entries->push_back(std::move(entry));
        }
    }
    return 0;
}

// Returns 0 with entry->number set, or 1 with *error set. The order is folder, motion file, CSV
// files, naming, then log. Any failure before naming removes every temporary file.
int TakeArchive::keep(TakeEntry* entry, const std::vector<RecordedSample>& samples,
                      const std::vector<TakeKey>& keys, const TakeStream& stream,
                      std::string* error) const {
    if (folder_.empty()) {
        *error = "no takes folder (set " + std::string(kFolderVariable) + ")";
        return 1;
    }
    if (const int made = makeFolders(folder_)) {
        *error = "cannot make the takes folder " + folder_ + ": " + systemError(made);
        return 1;
    }

    // The motion file, in the replay format: one body, cm, the frame's timecode.
    std::string motionTemp = temporaryFor(folder_, "take.motion", error);
    if (motionTemp.empty()) {
        return 1;
    }
    orra::tools::MotionFileWriter writer;
    QueuedFrame frame;
    frame.rigidBodies.resize(1);
    bool written =
        writer.Open(motionTemp, error) &&
        writer.WriteHeader(stream.frameRate, 10.0,
                           {orra::tools::MotionBody{stream.bodyName, stream.bodyId}}, true);
    // A frame rate that is not positive falls back to 0.01 s so timestamps still rise. Example: at
    // 120 Hz, sample 3 is at 0.025 s.
    const double frameSeconds = stream.frameRate > 0 ? 1.0 / stream.frameRate : 0.01;
    for (std::size_t i = 0; written && i < samples.size(); ++i) {
        const RecordedSample& s = samples[i];
        frame.frameNumber = s.mocapFrame;
        frame.timestamp = static_cast<double>(i) * frameSeconds;
        frame.timecode = s.timecode;
        frame.timecodeSubframe = s.timecodeSubframe;
        RigidBodyData& body = frame.rigidBodies[0];
        body.id = stream.bodyId;
        body.x = static_cast<float>(s.x);
        body.y = static_cast<float>(s.y);
        body.z = static_cast<float>(s.z);
        const double degrees[3] = {s.rx, s.ry, s.rz};
        float q[4];
        quaternionOf(degrees, q);
        body.qx = q[0];
        body.qy = q[1];
        body.qz = q[2];
        body.qw = q[3];
        written = writer.WriteFrame(frame);
    }
    std::string closeError;
    // Close runs even after a failed write, so the writer releases the file. An earlier message is
    // kept unless Close gave its own, and the errno text is used when neither did.
    if (!writer.Close(&closeError) || !written) {
        if (error->empty() || !closeError.empty()) {
            *error = "cannot write a take's motion file in " + folder_ + ": " +
                     (closeError.empty() ? systemError(errno) : closeError);
        }
        unlink(motionTemp.c_str());
        return 1;
    }

    // The keys and the samples as they were, to the last bit (the motion file keeps floats and a
    // quaternion).
    std::string samplesText = std::string(kSampleColumns) + '\n';
    for (const RecordedSample& sample : samples) {
        samplesText += formatSample(sample) + '\n';
    }
    // Index 0 holds the motion file, 1 the keys and 2 the samples, the same order as targets
    // below.
    std::string temporaries[3] = {motionTemp, std::string(), std::string()};
    auto dropTemporaries = [&temporaries] {
        for (const std::string& temporary : temporaries) {
            if (!temporary.empty()) {
                unlink(temporary.c_str());
            }
        }
    };
    const std::pair<const char*, std::string> texts[2] = {{"keys", keysText(keys)},
                                                          {"samples", samplesText}};
    for (int t = 0; t < 2; ++t) {
        const std::string kind = texts[t].first;
        temporaries[t + 1] = temporaryFor(folder_, "take." + kind + ".csv", error);
        if (temporaries[t + 1].empty()) {
            dropTemporaries();
            return 1;
        }
        if (const int failed = writeWhole(temporaries[t + 1], texts[t].second)) {
            *error = "cannot write a take's " + kind + " file in " + folder_ + ": " +
                     systemError(failed);
            dropTemporaries();
            return 1;
        }
    }

    // Every file is whole: they get the first number whose names are all free.
    int number = nextNumber();
    int placed = EEXIST;
    // Tries up to kNumberTries numbers in a row, skipping any where one of the three names is
    // already taken. A break skips the increment, so number is left at the one that was used.
    for (int tries = 0; tries < kNumberTries && placed == EEXIST; ++tries, ++number) {
        const std::string targets[3] = {motionPath(number), keysPath(number), samplesPath(number)};
        if (exists(targets[0]) || exists(targets[1]) || exists(targets[2])) {
            continue;
        }
        // Linked one by one; a name that went meanwhile gives the ones linked up again.
        int linked = 0;
        // link never replaces an existing name; it fails with EEXIST if one appeared after the
        // exists check. errno is read just below, before unlink can change it.
        while (linked < 3 && link(temporaries[linked].c_str(), targets[linked].c_str()) == 0) {
            ++linked;
        }
        placed = linked == 3 ? 0 : errno;
        if (placed == 0) {
            break;
        }
        while (linked > 0) {
            --linked;
            unlink(targets[linked].c_str());
        }
        if (placed != EEXIST) {
            break;
        }
    }
    // After success the take names are further links to the same files, so removing the temporary
    // names leaves the take whole.
    dropTemporaries();
    if (placed != 0) {
        *error = "cannot name a take's files in " + folder_ + ": " + systemError(placed);
        return 1;
    }
    entry->number = number;
    if (entry->date.empty()) {
        entry->date = localDate();
    }

    // The log line, appended whole in one write.
    const bool fresh = !exists(logPath());
    const int fd = open(logPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot open the take log " + logPath() + ": " + systemError(errno);
        return 1;
    }
    const std::string line =
        (fresh ? std::string(kLogColumns) + '\n' : std::string()) + formatEntry(*entry) + '\n';
    // O_APPEND and a single write put the whole line at the end of the log. A short write is
    // reported as ENOSPC.
    const ssize_t n = write(fd, line.data(), line.size());
    int failed = n < 0 ? errno : (static_cast<std::size_t>(n) != line.size() ? ENOSPC : 0);
    if (close(fd) != 0 && failed == 0) {
        failed = errno;
    }
    // If this fails, the take's files keep their names without a log line, but nextNumber still
    // sees them by file name.
    if (failed != 0) {
        *error = "cannot add take " + std::to_string(number) + " to the take log " + logPath() +
                 ": " + systemError(failed);
        return 1;
    }
    return 0;
}

int TakeArchive::readSamples(const TakeEntry& entry, std::vector<RecordedSample>* samples,
                             std::string* error) const {
    struct stat info;
    const std::string exact = samplesPath(entry.number);
    // The exact CSV is used whenever its path exists. Only when it is absent is the motion file
    // read, and that loses precision to floats and quaternions.
    if (stat(exact.c_str(), &info) == 0) {
        return readExactSamples(exact, samples, error);
    }
    orra::tools::MotionFile file;
    std::vector<std::string> warnings;
    if (!orra::tools::ReadMotionFile(motionPath(entry.number), &file, error, &warnings)) {
        return 1;
    }
    // Positions in cm unless the header says otherwise.
    const double toCm = file.unitsToMillimeters > 0 ? file.unitsToMillimeters / 10.0 : 1.0;
    samples->clear();
    for (const orra::tools::MotionRow& row : file.rows) {
        // Rows without the body give no sample, so the result can be shorter than the motion file.
        if (!row.hasBody) {
            continue;
        }
        RecordedSample s;
        s.mocapFrame = row.frame;
        s.x = row.x * toCm;
        s.y = row.y * toCm;
        s.z = row.z * toCm;
        const float q[4] = {row.qx, row.qy, row.qz, row.qw};
        double degrees[3];
        degreesOf(q, degrees);
        s.rx = degrees[0];
        s.ry = degrees[1];
        s.rz = degrees[2];
        // The motion file holds no focal length, so every sample takes the one logged for the
        // take.
        s.focalLength = entry.focalLength;
        s.timecode = row.timecode;
        s.timecodeSubframe = row.timecodeSubframe;
        samples->push_back(s);
    }
    return 0;
}

int TakeArchive::readExactSamples(const std::string& path, std::vector<RecordedSample>* samples,
                                  std::string* error) {
    samples->clear();
    std::ifstream in;
    if (openPlainFile(path, &in) != 0) {
        *error = "cannot read " + path;
        return 1;
    }
    constexpr std::streamsize kLongestLine = 1024;
    std::vector<char> line(kLongestLine + 1);
    std::size_t number = 0;
    while (in.getline(line.data(), kLongestLine + 1)) {
        ++number;
        // The header is skipped only on the first line, and anywhere else it fails as not a
        // sample. An empty file gives 0 with no samples.
        if (number == 1 && std::strcmp(line.data(), kSampleColumns) == 0) {
            continue;
        }
        RecordedSample sample;
        // Any bad line, or one line past kMostSamples, clears what was read, so the caller never
        // gets a partial take.
        if (samples->size() == kMostSamples || !parseSample(line.data(), &sample)) {
            *error = path + " line " + std::to_string(number) +
                     (samples->size() == kMostSamples ? ": more samples than a take holds"
                                                      : ": not a sample");
            samples->clear();
            return 1;
        }
        samples->push_back(sample);
    }
    // The loop ends at end of file or at a line too long for the buffer, which sets failbit
    // without eof. In that case number + 1 is the long line.
    if (!in.eof()) {
        *error = path + " line " + std::to_string(number + 1) + ": too long";
        samples->clear();
        return 1;
    }
    return 0;
}
