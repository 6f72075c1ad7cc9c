// Motion-file bytes: read them, write what was read, and read that again. Whatever the bytes,
// the reader stays within its limits, and a file it accepts survives a write and a second read
// frame for frame, every value to the bit.
//
// The writer writes to a path and syncs what it wrote, as a recording must. Here that path is a
// memory file made once (reached through /proc/self/fd), so each input's round trip stays in
// memory: no disk, and a sync that costs nothing.
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/MotionFile.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/MocapFrameOfData.h"

namespace {

using orra::tools::MotionFile;
using orra::tools::MotionRow;

struct Frame {
    MotionRow first;
    std::vector<MotionRow> bodies;
};

std::vector<Frame> FramesOf(const std::vector<MotionRow>& rows) {
    std::vector<Frame> frames;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || !orra::tools::SameMotionFrame(rows[i - 1], rows[i])) {
            frames.push_back(Frame{rows[i], {}});
        }
        if (rows[i].hasBody) {
            frames.back().bodies.push_back(rows[i]);
        }
    }
    return frames;
}

// NaN payloads are not kept; every other value is, sign of zero included.
bool Same(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

const std::string& ScratchPath() {
    static const std::string path = [] {
        const int fd = ::memfd_create("orra-fuzz-motion", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

bool SameBody(const MotionRow& a, const MotionRow& b) {
    return a.id == b.id && Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.qx, b.qx) &&
           Same(a.qy, b.qy) && Same(a.qz, b.qz) && Same(a.qw, b.qw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orra::tools::MotionReadLimits limits;
    limits.maxRows = 2000;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
    if (!orra::tools::ReadMotion(in, &file, &error, &warnings, limits)) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (file.rows.empty() || file.rows.size() > limits.maxRows || warnings.size() > 1 ||
        file.bodies.size() > static_cast<size_t>(kMaxDataDescriptions)) {
        __builtin_trap();
    }
    for (const orra::tools::MotionBody& body : file.bodies) {
        if (body.name.size() > 255) {
            __builtin_trap();
        }
    }
    const std::vector<Frame> frames = FramesOf(file.rows);

    static std::unique_ptr<MocapFrameOfData> frame(new MocapFrameOfData());
    const std::string& path = ScratchPath();
    orra::tools::MotionFileWriter writer;
    if (!writer.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    if (!writer.WriteHeader(file.rate, file.unitsToMillimeters, file.bodies, file.timecodes)) {
        return 0;
    }
    for (const Frame& f : frames) {
        if (f.bodies.size() > static_cast<size_t>(kMaxRigidBodies)) {
            __builtin_trap();
        }
        frame->frameNumber = f.first.frame;
        frame->timestamp = f.first.timestamp;
        frame->timecode = f.first.timecode;
        frame->timecodeSubframe = f.first.timecodeSubframe;
        frame->rigidBodyCount = static_cast<int32_t>(f.bodies.size());
        for (size_t i = 0; i < f.bodies.size(); ++i) {
            orra::tools::CopyMotionPose(f.bodies[i], &frame->rigidBodies[i]);
        }
        writer.WriteFrame(*frame);
    }
    if (!writer.Close(&error)) {
        return 0;
    }

    MotionFile again;
    warnings.clear();
    const bool read = orra::tools::ReadMotionFile(path, &again, &error, &warnings, limits);
    if (!read || !warnings.empty() || std::memcmp(&again.rate, &file.rate, sizeof file.rate) != 0 ||
        std::memcmp(&again.unitsToMillimeters, &file.unitsToMillimeters,
                    sizeof file.unitsToMillimeters) != 0 ||
        again.bodies.size() != file.bodies.size() || !again.timestamps ||
        again.timecodes != file.timecodes) {
        __builtin_trap();
    }
    for (size_t i = 0; i < file.bodies.size(); ++i) {
        if (again.bodies[i].name != file.bodies[i].name ||
            again.bodies[i].id != file.bodies[i].id) {
            __builtin_trap();
        }
    }
    const std::vector<Frame> framesAgain = FramesOf(again.rows);
    if (framesAgain.size() != frames.size()) {
        __builtin_trap();
    }
    for (size_t f = 0; f < frames.size(); ++f) {
        const Frame& a = frames[f];
        const Frame& b = framesAgain[f];
        if (!orra::tools::SameMotionFrame(a.first, b.first) || a.bodies.size() != b.bodies.size() ||
            a.first.timecode != b.first.timecode ||
            a.first.timecodeSubframe != b.first.timecodeSubframe) {
            __builtin_trap();
        }
        for (size_t i = 0; i < a.bodies.size(); ++i) {
            if (!SameBody(a.bodies[i], b.bodies[i])) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
