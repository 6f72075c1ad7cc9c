// Timecode through the tools: the simulator counting one, the probe showing it, a recording
// keeping it and a replay sending it again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StreamClient.h"
#include "TempFolder.h"
#include "ToolProcess.h"
#include "VorlinkSimulator.h"
#include "common/MotionFile.h"
#include "vorlink/SmpteTimecode.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::tools_test::ConnectStreamClient;

// The unsigned number after "key": in a JSON line; false when the member is missing.
bool JsonNumberOf(const std::string& line, const std::string& key, uint32_t* value) {
    const std::string marker = "\"" + key + "\":";
    const size_t at = line.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    size_t end = at + marker.size();
    uint64_t number = 0;
    const size_t first = end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
        number = number * 10 + static_cast<uint64_t>(line[end] - '0');
        ++end;
    }
    *value = static_cast<uint32_t>(number);
    return end > first;
}

// The text of the string member "key" in a JSON line; false when it is missing.
bool JsonTextOf(const std::string& line, const std::string& key, std::string* value) {
    const std::string marker = "\"" + key + "\":\"";
    const size_t at = line.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + marker.size();
    const size_t end = line.find('"', start);
    if (end == std::string::npos) {
        return false;
    }
    *value = line.substr(start, end - start);
    return true;
}

using Clock = std::chrono::steady_clock;

// Server addresses of these tests, apart from every other test's.
std::string Address(int n) {
    return "127.0.4." + std::to_string(n);
}

struct Received {
    int32_t number = 0;
    uint32_t timecode = 0;
    uint32_t subframe = 0;
};

// Frames until one numbered lastNumber or later has arrived.
std::vector<Received> ReceiveThrough(VorlinkInterface& tracking, int32_t lastNumber) {
    std::vector<Received> frames;
    auto data = std::make_unique<QueuedFrame>();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((frames.empty() || frames.back().number < lastNumber) && Clock::now() < deadline) {
        if (tracking.GetFrameQueue().Pop(data.get())) {
            frames.push_back(Received{data->frameNumber, data->timecode, data->timecodeSubframe});
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_FALSE(frames.empty() || frames.back().number < lastNumber) << "frames in time";
    return frames;
}

std::string Text(uint32_t timecode) {
    return SmpteTimecode::Unpack(timecode, 0).Format();
}

// 24 timecode frames a second on a 120 Hz stream: the timecode moves on every fifth frame and
// the subframe counts the stream frames in between. Midnight comes 1.5 s into the stream.
TEST(SimulatorTimecode, CountsAtItsOwnRateAndRollsOverAtMidnight) {
    TempFolder folder;
    ToolProcess sim("orra-vorlink-sim",
                    {"--address", Address(200), "--unicast", "--rate", "120", "--timecode-rate",
                     "24", "--timecode-start", "23:59:58:12", "--quiet"},
                    folder.File("sim.out"), folder.File("sim.err"));
    auto tracking = ConnectStreamClient(Address(200), 1);
    ASSERT_TRUE(tracking) << ReadText(folder.File("sim.err"));
    constexpr int32_t kMidnightIndex = 36 * 5;  // 36 timecode frames to 00:00:00:00
    const std::vector<Received> frames = ReceiveThrough(*tracking, 1 + kMidnightIndex + 12);
    tracking->Uninit();
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);

    SmpteTimecode start;
    ASSERT_TRUE(SmpteTimecode::Parse("23:59:58:12", &start));
    bool before = false;
    bool after = false;
    for (const Received& f : frames) {
        const int64_t index = f.number - 1;  // frames are numbered from 1
        SCOPED_TRACE("stream frame " + std::to_string(index));
        const SmpteTimecode want =
            SmpteTimecode::FromFrameCount(start.FrameCount(24) + index / 5, 24);
        EXPECT_EQ(Text(f.timecode), want.Format());
        EXPECT_EQ(f.subframe, static_cast<uint32_t>(index % 5));
        before = before || Text(f.timecode) == "23:59:59:23";
        after = after || Text(f.timecode) == "00:00:00:01";
    }
    EXPECT_TRUE(before && after) << "frames on both sides of midnight";
}

TEST(SimulatorTimecode, RefusesBadOptionValues) {
    TempFolder folder;
    const struct {
        std::vector<std::string> options;
        const char* error;  // empty: accepted
    } cases[] = {
        {{"--timecode-start", "1:2:3"}, "--timecode-start: expected HH:MM:SS:FF, got 1:2:3"},
        {{"--timecode-start", "24:00:00:00"}, "--timecode-start: 24:00:00:00 is not a time of day"},
        {{"--timecode-start", "00:00:00:24"}, "at 24 frames per second"},
        {{"--timecode-start", "00:00:00:29", "--timecode-rate", "25"}, "frames 0-24"},
        {{"--timecode-rate", "0"}, "--timecode-rate: a whole number of frames per second"},
        {{"--timecode-rate", "101"}, "from 1 to 100, got 101"},
        {{"--timecode-rate", "29.97"}, "got 29.97"},
        {{"--timecode-start"}, "--timecode-start needs a value"},
        // The rate may come after the start it makes valid.
        {{"--timecode-start", "00:00:00:29", "--timecode-rate", "30"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--address", Address(201), "--unicast",
                                              "--frames",  "1",          "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        ToolProcess sim("orra-vorlink-sim", arguments, folder.File("sim.out"),
                        folder.File("sim.err"));
        const std::string expected = c.error;
        EXPECT_EQ(sim.Wait(), expected.empty() ? 0 : 2);
        const std::string err = ReadText(folder.File("sim.err"));
        EXPECT_NE(err.find(expected), std::string::npos) << err;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A quiet unicast simulator at rate Hz sending timecode from start, counting at timecodeRate.
VorlinkSimulatorOptions TimecodedStage(const std::string& address, double rate,
                                       unsigned timecodeRate, const char* start) {
    VorlinkSimulatorOptions options;
    options.address = address;
    options.unicast = true;
    options.rate = rate;
    options.timecode = true;
    options.timecodeRate = timecodeRate;
    EXPECT_TRUE(SmpteTimecode::Parse(start, &options.timecodeStart)) << start;
    options.quiet = true;
    return options;
}

// The probe adds "smpte" to a frame only when the frame carries a timecode, keeps the packed
// words as they are, and names the first and last timecode in its summary.
TEST(ProbeTimecode, ShowsTheTimecodeOfFramesThatCarryOne) {
    TempFolder folder;
    for (bool timecode : {true, false}) {
        SCOPED_TRACE(timecode ? "with timecode" : "without timecode");
        VorlinkSimulatorOptions options = TimecodedStage(Address(202), 100.0, 25, "10:00:00:00");
        options.timecode = timecode;
        VorlinkSimulator stage(options);
        ASSERT_TRUE(stage.start()) << stage.error();

        const std::vector<std::string> server = {"--server",  Address(202), "--local", "127.0.0.1",
                                                 "--unicast", "--frames",   "6"};
        std::vector<std::string> arguments = server;
        arguments.push_back("--json");
        ToolProcess json("orra-vorlink-probe", arguments, folder.File("json.out"),
                         folder.File("json.err"));
        ASSERT_EQ(json.Wait(), 0) << ReadText(folder.File("json.err"));
        const std::vector<std::string> lines = Lines(ReadText(folder.File("json.out")));
        ASSERT_EQ(lines.size(), 7u);
        for (size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            uint32_t word = 0;
            uint32_t subframe = 0;
            ASSERT_TRUE(JsonNumberOf(lines[i], "timecode", &word));
            ASSERT_TRUE(JsonNumberOf(lines[i], "timecodeSubframe", &subframe));
            std::string shown;
            const bool hasSmpte = JsonTextOf(lines[i], "smpte", &shown);
            EXPECT_EQ(hasSmpte, timecode);
            if (timecode) {
                // Four 100 Hz frames to one 25 fps timecode frame, from 10:00:00:00.
                EXPECT_EQ(shown, Text(word));
                EXPECT_EQ(Text(word).substr(0, 6), "10:00:");
                EXPECT_LT(subframe, 4u);
            } else {
                EXPECT_EQ(word, 0u);
                EXPECT_EQ(subframe, 0u);
            }
        }

        ToolProcess summary("orra-vorlink-probe", server, folder.File("text.out"),
                            folder.File("text.err"));
        ASSERT_EQ(summary.Wait(), 0) << ReadText(folder.File("text.err"));
        const std::string text = ReadText(folder.File("text.out"));
        // "Timecode      first 10:00:SS:FF, last 10:00:SS:FF" on a line of its own.
        const size_t line = text.find("\nTimecode      first 10:00:");
        const size_t end = line == std::string::npos ? line : text.find('\n', line + 1);
        const bool shown =
            line != std::string::npos &&
            text.substr(line + 1, end - line - 1).size() ==
                std::string("Timecode      first 10:00:00:00, last 10:00:00:00").size() &&
            text.find(", last 10:00:", line) < end;
        EXPECT_EQ(shown, timecode) << text;
        EXPECT_EQ(text.find("Timecode"), timecode ? text.rfind("Timecode") : std::string::npos);
    }
}

// A recording keeps each frame's timecode words in its timecode column, and a replay of the file
// sends them again with the frames they came with.
TEST(RecordReplayTimecode, RecordingKeepsTheTimecodeAndReplaySendsIt) {
    TempFolder folder;
    const std::string take = folder.File("take.csv");
    {
        VorlinkSimulator stage(TimecodedStage(Address(203), 120.0, 30, "01:00:00:00"));
        ASSERT_TRUE(stage.start()) << stage.error();
        ToolProcess probe("orra-vorlink-probe",
                          {"--server", Address(203), "--local", "127.0.0.1", "--unicast",
                           "--record", take, "--frames", "12", "--json"},
                          folder.File("probe.out"), folder.File("probe.err"));
        ASSERT_EQ(probe.Wait(), 0) << ReadText(folder.File("probe.err"));
        const std::string out = ReadText(folder.File("probe.out"));
        const size_t frames = out.find("\"frames\":12,");
        EXPECT_NE(frames, std::string::npos) << out;
        EXPECT_NE(out.find("\"smpte\":{\"first\":\"01:00:", frames), std::string::npos) << out;
        EXPECT_NE(out.find("\",\"last\":", frames), std::string::npos) << out;
    }
    orra::tools::MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(orra::tools::ReadMotionFile(take, &file, &error, &warnings)) << error;
    EXPECT_TRUE(file.timecodes);
    ASSERT_EQ(file.rows.size(), 12u);
    std::vector<Received> recorded;
    for (const orra::tools::MotionRow& row : file.rows) {
        // Four 120 Hz frames to one 30 fps timecode frame, from 01:00:00:00.
        const int64_t index = row.frame - 1;
        EXPECT_EQ(Text(row.timecode),
                  SmpteTimecode::FromFrameCount(3600 * 30 + index / 4, 30).Format());
        EXPECT_EQ(row.timecodeSubframe, static_cast<uint32_t>(index % 4));
        recorded.push_back(Received{row.frame, row.timecode, row.timecodeSubframe});
    }
    for (size_t i = 1; i < recorded.size(); ++i) {
        ASSERT_EQ(recorded[i].number, recorded[i - 1].number + 1) << "a frame lost on loopback";
    }

    ToolProcess replay("orra-vorlink-sim",
                       {"--address", Address(204), "--unicast", "--motion-file", take, "--quiet"},
                       folder.File("sim.out"), folder.File("sim.err"));
    auto tracking = ConnectStreamClient(Address(204), 1);
    ASSERT_TRUE(tracking) << ReadText(folder.File("sim.err"));
    // Later laps number their frames on; the timecode words come round with their frames.
    const int32_t lap = recorded.back().number - recorded.front().number + 1;
    const std::vector<Received> frames = ReceiveThrough(*tracking, recorded.back().number + lap);
    tracking->Uninit();
    replay.Signal(SIGINT);
    EXPECT_EQ(replay.Wait(), 0);
    for (const Received& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.number));
        const Received& want =
            recorded[static_cast<size_t>((f.number - recorded.front().number) % lap)];
        EXPECT_EQ(f.timecode, want.timecode);
        EXPECT_EQ(f.subframe, want.subframe);
    }
}

}  // namespace
