// A session kept by the probe and replayed by the simulator, end to end over loopback sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BitPattern.h"
#include "StreamClient.h"
#include "TempFolder.h"
#include "ToolProcess.h"
#include "VorlinkSimulator.h"
#include "common/MotionFile.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::tools_test::ConnectStreamClient;

using Clock = std::chrono::steady_clock;
using orra::tools::MotionFile;
using orra::tools::MotionRow;

// Server addresses of these tests, apart from every other test's.
std::string Address(int n) {
    return "127.0.4." + std::to_string(n);
}

// One frame as the tests compare it: its number, its timestamp and its bodies in order.
struct Frame {
    int32_t number = 0;
    double timestamp = 0.0;
    std::vector<MotionRow> bodies;
};

// Everything must match to the bit, poses and timestamps alike.
bool SameFrame(const Frame& a, const Frame& b, bool compareTimestamps = true) {
    if (a.number != b.number || a.bodies.size() != b.bodies.size() ||
        (compareTimestamps && Bits(a.timestamp) != Bits(b.timestamp))) {
        return false;
    }
    for (size_t i = 0; i < a.bodies.size(); ++i) {
        const MotionRow& p = a.bodies[i];
        const MotionRow& q = b.bodies[i];
        const float pv[7] = {p.x, p.y, p.z, p.qx, p.qy, p.qz, p.qw};
        const float qv[7] = {q.x, q.y, q.z, q.qx, q.qy, q.qz, q.qw};
        if (p.id != q.id) {
            return false;
        }
        for (int f = 0; f < 7; ++f) {
            if (Bits(pv[f]) != Bits(qv[f])) {
                return false;
            }
        }
    }
    return true;
}

std::string Describe(const Frame& frame) {
    std::string text =
        "frame " + std::to_string(frame.number) + " t " + std::to_string(frame.timestamp) + ":";
    for (const MotionRow& body : frame.bodies) {
        text += " " + std::to_string(body.id) + "(" + std::to_string(body.x) + ")";
    }
    return text;
}

std::vector<Frame> FramesOf(const std::vector<MotionRow>& rows) {
    std::vector<Frame> frames;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || !orra::tools::SameMotionFrame(rows[i - 1], rows[i])) {
            frames.push_back(Frame{rows[i].frame, rows[i].timestamp, {}});
        }
        if (rows[i].hasBody) {
            frames.back().bodies.push_back(rows[i]);
        }
    }
    return frames;
}

Frame FrameOf(const QueuedFrame& data) {
    Frame frame{data.frameNumber, data.timestamp, {}};
    for (const RigidBodyData& b : data.rigidBodies) {
        MotionRow row;
        row.id = b.id;
        row.x = b.x;
        row.y = b.y;
        row.z = b.z;
        row.qx = b.qx;
        row.qy = b.qy;
        row.qz = b.qz;
        row.qw = b.qw;
        frame.bodies.push_back(row);
    }
    return frame;
}

// How far each lap of a replay moves on from the one before: a replay carries on one frame
// period after a lap's last frame, so that frame numbers and timestamps keep growing.
struct LapLength {
    int64_t frames = 0;
    double seconds = 0.0;
};

LapLength LengthOf(const std::vector<Frame>& lap, double rate) {
    return LapLength{static_cast<int64_t>(lap.back().number) - lap.front().number + 1,
                     lap.back().timestamp - lap.front().timestamp + 1.0 / rate};
}

// Later laps' timestamps are sums of doubles; a few roundings of values of tens of seconds.
constexpr double kLapTimeTolerance = 1e-9;

// Whether got is lap's frame moved on by laps lap lengths: numbers exact, poses to the bit, the
// first lap's timestamps to the bit and later ones within the tolerance.
bool SameFrameOfLap(const Frame& lapFrame, int64_t laps, const LapLength& length, const Frame& got,
                    bool compareTimestamps) {
    Frame expected = lapFrame;
    expected.number = static_cast<int32_t>(lapFrame.number + laps * length.frames);
    if (!SameFrame(expected, got, compareTimestamps && laps == 0)) {
        return false;
    }
    return !compareTimestamps || laps == 0 ||
           std::fabs(lapFrame.timestamp + static_cast<double>(laps) * length.seconds -
                     got.timestamp) <= kLapTimeTolerance;
}

// Checks that got is a run of consecutive frames of lap played over and over, each lap moved on
// by length from the one before. A frame may stand in the lap more than once; any of its places,
// in any lap, may start the run.
void ExpectRunOfLap(const std::vector<Frame>& got, const std::vector<Frame>& lap,
                    const LapLength& length, bool compareTimestamps = true) {
    ASSERT_FALSE(got.empty());
    size_t longest = 0;
    size_t longestStart = 0;
    int64_t longestLaps = 0;
    for (size_t start = 0; start < lap.size(); ++start) {
        // The lap the run starts in, from its first frame number.
        const int64_t behind = static_cast<int64_t>(got[0].number) - lap[start].number;
        int64_t firstLap = 0;
        if (length.frames != 0) {
            if (behind % length.frames != 0) {
                continue;
            }
            firstLap = behind / length.frames;
        }
        size_t n = 0;
        while (n < got.size()) {
            const size_t at = start + n;
            const int64_t laps = firstLap + static_cast<int64_t>(at / lap.size());
            if (!SameFrameOfLap(lap[at % lap.size()], laps, length, got[n], compareTimestamps)) {
                break;
            }
            ++n;
        }
        if (n == got.size()) {
            return;
        }
        if (n >= longest) {
            longest = n;
            longestStart = start;
            longestLaps = firstLap;
        }
    }
    const size_t at = longestStart + longest;
    ADD_FAILURE() << "received frame " << longest << " out of turn: " << Describe(got[longest])
                  << "\nexpected, " << longestLaps + static_cast<int64_t>(at / lap.size())
                  << " laps on: " << Describe(lap[at % lap.size()]);
}

std::vector<Frame> Receive(VorlinkInterface& tracking, size_t count) {
    std::vector<Frame> frames;
    auto data = std::make_unique<QueuedFrame>();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (frames.size() < count && Clock::now() < deadline) {
        if (tracking.GetFrameQueue().Pop(data.get())) {
            frames.push_back(FrameOf(*data));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(frames.size(), count) << "frames received in time";
    return frames;
}

std::vector<std::pair<std::string, int32_t>> BodiesOf(VorlinkInterface& tracking) {
    DataDescriptions* table = nullptr;
    const int32_t count = tracking.GetDataDescriptions(&table);
    std::vector<std::pair<std::string, int32_t>> bodies;
    for (int32_t i = 0; table != nullptr && i < count; ++i) {
        const DataDescription& entry = table->descriptions[i];
        if (entry.type == Descriptor_RigidBody && entry.rigidBody != nullptr) {
            bodies.emplace_back(entry.rigidBody->name, entry.rigidBody->id);
        }
    }
    return bodies;
}

// A lap of frames that shows every way a recording can go wrong: poses whose text form needs
// every digit, timestamps that are not short decimals, a body missing from some frames and
// frames without any body.
std::vector<SimulatedPose> Lap(int frames) {
    const float awkward[] = {0.1f,
                             1.0f / 3.0f,
                             16777217.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(),
                             -0.0f,
                             -1.17549421e-38f};
    std::vector<SimulatedPose> rows;
    for (int k = 0; k < frames; ++k) {
        SimulatedPose pose;
        pose.frame = 1000 + k;
        pose.timestamp = 10.0 + k * 0.01;
        if (k % 8 == 5) {
            pose.hasBody = false;
            rows.push_back(pose);
            continue;
        }
        for (int32_t id : {1, 2}) {
            if (id == 2 && k % 6 == 3) {
                continue;
            }
            pose.id = id;
            pose.x = awkward[(k + id) % 8];
            pose.y = static_cast<float>(k) / 7.0f;
            pose.z = -static_cast<float>(id) / 3.0f;
            pose.qx = std::sin(0.1f * static_cast<float>(k));
            pose.qy = awkward[(2 * k) % 8];
            pose.qz = 0.0f;
            pose.qw = std::cos(0.1f * static_cast<float>(k));
            rows.push_back(pose);
        }
    }
    return rows;
}

TEST(RecordReplay, RecordedSessionReplaysFrameForFrame) {
    TempFolder folder;
    const std::string take = folder.File("take.csv");
    constexpr int kLap = 24;
    const std::vector<Frame> lap = FramesOf(Lap(kLap));
    ASSERT_EQ(lap.size(), static_cast<size_t>(kLap));
    const std::vector<std::pair<std::string, int32_t>> bodies = {{"Cam Rig", 1},
                                                                 {"Boom\nArm \\x", 2}};

    // The stage: a server streaming the lap over and over, recorded by the probe.
    {
        VorlinkSimulatorOptions options;
        options.address = Address(180);
        options.rate = 100.0;
        options.unitsToMillimeters = 10.0f;
        options.bodies.clear();
        for (const auto& body : bodies) {
            options.bodies.push_back(SimulatedBody{body.first, body.second});
        }
        options.motionRows = Lap(kLap);
        options.motionFrameNumbers = true;
        options.motionTimestamps = true;
        options.quiet = true;
        VorlinkSimulator stage(options);
        ASSERT_TRUE(stage.start()) << stage.error();
        ToolProcess probe("orra-vorlink-probe",
                          {"--server", Address(180), "--local", "127.0.0.1", "--record", take,
                           "--frames", "30", "--timeout", "20"},
                          folder.File("probe.out"), folder.File("probe.err"));
        ASSERT_EQ(probe.Wait(), 0) << ReadText(folder.File("probe.err"));
        EXPECT_NE(ReadText(folder.File("probe.out")).find("30 frames recorded to " + take),
                  std::string::npos);
    }

    MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(orra::tools::ReadMotionFile(take, &file, &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(file.rate, 100.0);
    EXPECT_EQ(file.unitsToMillimeters, 10.0);
    ASSERT_EQ(file.bodies.size(), 2u);
    EXPECT_EQ(file.bodies[1].name, bodies[1].first);
    const std::vector<Frame> recorded = FramesOf(file.rows);
    ASSERT_EQ(recorded.size(), 30u);
    ExpectRunOfLap(recorded, lap, LengthOf(lap, 100.0));

    // Later, without the volume: the file replayed, received by the system's client.
    ToolProcess replay("orra-vorlink-sim",
                       {"--address", Address(181), "--unicast", "--motion-file", take, "--quiet"},
                       folder.File("sim.out"), folder.File("sim.err"));
    auto tracking = ConnectStreamClient(Address(181), 1);
    ASSERT_TRUE(tracking) << ReadText(folder.File("sim.err"));
    EXPECT_EQ(BodiesOf(*tracking), bodies);
    bool answered = false;
    EXPECT_EQ(tracking->RequestFrameRate(&answered), 100.0);
    EXPECT_EQ(tracking->RequestUnitsToMillimeters(&answered), 10.0);
    // Past the end of the recording and round again: the replay loops over what was kept, its
    // frame numbers and timestamps growing on from lap to lap.
    ExpectRunOfLap(Receive(*tracking, 45), recorded, LengthOf(recorded, 100.0));
    tracking->Uninit();
    replay.Signal(SIGINT);
    EXPECT_EQ(replay.Wait(), 0);
    EXPECT_EQ(ReadText(folder.File("sim.err")), "");
}

// A real server's frame numbers and timestamps only grow, and the plug-in derives frame numbers
// from them: a looping replay carries on one frame period after each lap's last frame, gaps in
// the recorded numbering kept.
TEST(RecordReplay, LoopingReplayKeepsFrameNumbersAndTimestampsGrowing) {
    constexpr double kRate = 50.0;
    std::vector<SimulatedPose> rows;
    const int32_t numbers[] = {7, 8, 9, 11, 12};
    for (int k = 0; k < 5; ++k) {
        SimulatedPose pose;
        pose.frame = numbers[k];
        pose.timestamp = 100.5 + (numbers[k] - 7) / kRate;
        pose.id = 1;
        pose.x = static_cast<float>(k);
        rows.push_back(pose);
    }
    const std::vector<Frame> lap = FramesOf(rows);
    VorlinkSimulatorOptions options;
    options.address = Address(186);
    options.unicast = true;
    options.rate = kRate;
    options.motionRows = rows;
    options.motionFrameNumbers = true;
    options.motionTimestamps = true;
    options.quiet = true;
    VorlinkSimulator server(options);
    ASSERT_TRUE(server.start()) << server.error();
    auto tracking = ConnectStreamClient(Address(186), 1);
    ASSERT_TRUE(tracking);
    const std::vector<Frame> got = Receive(*tracking, 18);
    tracking->Uninit();
    server.stop();
    ASSERT_EQ(got.size(), 18u);

    int boundaries = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        SCOPED_TRACE(Describe(got[i - 1]) + " then " + Describe(got[i]));
        EXPECT_GT(got[i].number, got[i - 1].number);
        EXPECT_GT(got[i].timestamp, got[i - 1].timestamp);
        if (got[i].bodies.at(0).x == 0.0f) {  // a lap starts
            ++boundaries;
            EXPECT_EQ(got[i].number, got[i - 1].number + 1);
            EXPECT_NEAR(got[i].timestamp - got[i - 1].timestamp, 1.0 / kRate, kLapTimeTolerance);
        }
    }
    EXPECT_GE(boundaries, 3);
    // Lap after lap 6 frames on (7 to 12), and 6 periods later.
    ExpectRunOfLap(got, lap, LapLength{6, 6 / kRate});
}

// Files written before recordings had headers: the rows alone, no newline after the last.
TEST(RecordReplay, FileWithoutHeaderReplays) {
    TempFolder folder;
    const std::string path = folder.File("hand.csv");
    WriteText(path,
              "40,7,0.5,1,2,0,0,0,1\n40,8,1.5,1,2,0,0,0,1\n"
              "41,7,0.25,1,2,0,0,0,1\n"
              "43,7,0.125,1,2,0,0,0,1\n43,8,2.5,1,2,0,0,0,1");
    auto pose = [](int32_t id, float x) {
        MotionRow row;
        row.id = id;
        row.x = x;
        row.y = 1;
        row.z = 2;
        return row;
    };
    std::vector<Frame> lap = {{40, 0.0, {pose(7, 0.5f), pose(8, 1.5f)}},
                              {41, 0.0, {pose(7, 0.25f)}},
                              {43, 0.0, {pose(7, 0.125f), pose(8, 2.5f)}}};
    const struct {
        const char* name;
        int address;
        std::vector<std::string> options;
        bool renumbered;
    } cases[] = {
        {"frame numbers as in the file", 182, {}, false},
        {"numbered from --start-frame", 183, {"--start-frame", "500"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {
            "--address", Address(c.address), "--unicast", "--motion-file", path,
            "--bodies",  "Rig:7,Wand:8",     "--rate",    "200",           "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ToolProcess replay("orra-vorlink-sim", arguments, folder.File("sim.out"),
                           folder.File("sim.err"));
        auto tracking = ConnectStreamClient(Address(c.address), 1);
        ASSERT_TRUE(tracking) << ReadText(folder.File("sim.err"));
        const std::vector<std::pair<std::string, int32_t>> named = {{"Rig", 7}, {"Wand", 8}};
        EXPECT_EQ(BodiesOf(*tracking), named);
        std::vector<Frame> got = Receive(*tracking, 8);
        tracking->Uninit();
        ASSERT_FALSE(got.empty());
        if (c.renumbered) {
            // The poses go round; the numbers count on.
            const int32_t first = got[0].number;
            EXPECT_GE(first, 500);
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].number, first + static_cast<int32_t>(i));
                if (got[i].number >= 500) {
                    got[i].number = lap[(got[i].number - 500) % lap.size()].number;
                }
            }
        }
        // Numbered as in the file, the laps follow each other 43, 44 (40 again), 45, 47, ...
        ExpectRunOfLap(got, lap, c.renumbered ? LapLength{} : LapLength{4, 0.0}, false);
        replay.Signal(SIGINT);
        EXPECT_EQ(replay.Wait(), 0);
    }
}

TEST(RecordReplay, SimulatorWarnsOfCutFilesAndRefusesMalformedOnes) {
    TempFolder folder;
    const std::string header =
        "# Lumis Orra motion\n# rate 500\nframe,id,x,y,z,qx,qy,qz,qw,timestamp\n";
    const struct {
        const char* name;
        std::string text;
        int status;
        std::string err;  // expected in the standard error
    } cases[] = {
        {"cut short", header + "1,1,0,1,2,0,0,0,1,0\n2,1,0,1,2,0,0,0,1,0.002\n3,1,0,1,2,0,0", 0,
         "warning: FILE: line 6: incomplete last line left out\n"},
        {"malformed row", header + "1,1,0,1,2,0,0,0,1,0\n2,1,0,1,2,0,0,0,1\n3,1,0,1,2,0,0,0,1,1\n",
         2, "--motion-file FILE: line 5: expected frame,id,x,y,z,qx,qy,qz,qw,timestamp\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("take.csv");
        WriteText(path, c.text);
        ToolProcess sim("orra-vorlink-sim",
                        {"--address", Address(184), "--motion-file", path, "--once"},
                        folder.File("sim.out"), folder.File("sim.err"));
        EXPECT_EQ(sim.Wait(), c.status);
        std::string expected = c.err;
        expected.replace(expected.find("FILE"), 4, path);
        const std::string err = ReadText(folder.File("sim.err"));
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        if (c.status == 0) {
            // Played once through, then ended by itself.
            EXPECT_NE(err.find("] 2 frames sent"), std::string::npos) << err;
        }
    }
}

TEST(RecordReplay, ProbeEndsARecordingCleanlyWhenInterrupted) {
    TempFolder folder;
    VorlinkSimulatorOptions options;
    options.address = Address(185);
    options.rate = 200.0;
    options.bodies = {{"Rig", 1}, {"Wand", 2}};
    options.quiet = true;
    VorlinkSimulator stage(options);
    ASSERT_TRUE(stage.start()) << stage.error();

    const std::string take = folder.File("take.csv");
    {
        ToolProcess probe("orra-vorlink-probe",
                          {"--server", Address(185), "--local", "127.0.0.1", "--record", take},
                          folder.File("probe.out"), folder.File("probe.err"));
        // Rows reach the file within about a second of recording.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        auto hasRows = [&] {
            const std::string text = ReadText(take);
            const size_t columns = text.find("timestamp,timecode\n");
            return columns != std::string::npos && text.size() > columns + 10;
        };
        while (!hasRows() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        probe.Signal(SIGINT);
        ASSERT_EQ(probe.Wait(), 0) << ReadText(folder.File("probe.err"));
        EXPECT_NE(ReadText(folder.File("probe.out")).find(" frames recorded to " + take),
                  std::string::npos);
    }
    const std::string text = ReadText(take);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    MotionFile file;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(orra::tools::ReadMotionFile(take, &file, &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(file.rows.size() % 2, 0u) << "every frame has both bodies";

    // --seconds ends a recording by itself; a file that cannot be written fails it.
    const std::string timed = folder.File("timed.csv");
    ToolProcess shortTake("orra-vorlink-probe",
                          {"--server", Address(185), "--local", "127.0.0.1", "--record", timed,
                           "--seconds", "0.5", "--json"},
                          folder.File("probe.out"), folder.File("probe.err"));
    EXPECT_EQ(shortTake.Wait(), 0) << ReadText(folder.File("probe.err"));
    EXPECT_NE(ReadText(folder.File("probe.out")).find("{\"recorded\":{\"file\":"),
              std::string::npos);
    EXPECT_TRUE(orra::tools::ReadMotionFile(timed, &file, &error, &warnings)) << error;
    ToolProcess nowhere("orra-vorlink-probe",
                        {"--server", Address(185), "--local", "127.0.0.1", "--record",
                         folder.File("missing/take.csv")},
                        folder.File("probe.out"), folder.File("probe.err"));
    EXPECT_EQ(nowhere.Wait(), 1);
    EXPECT_NE(ReadText(folder.File("probe.err")).find("cannot write "), std::string::npos);
}

}  // namespace
