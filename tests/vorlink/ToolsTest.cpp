/*
 * Tests the simulator's option parsers directly, then runs the probe and simulator programs as
 * child processes and checks their output and exit status. RunProgram builds a shell command from
 * the folder of the running test executable, reads all of stdout through popen and turns the wait
 * status into an exit code, or -1 when the program did not exit normally or could not be started.
 * The probe tests first start a simulator in this process at a test address, then check the
 * probe's JSON lines or summary text with plain substring searches. The exit-code test expects 2
 * for refused options and 1 when no server answers.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackPeers.h"
#include "VorlinkSimulator.h"

namespace {

// Outcome of one program run; status stays -1 unless the child exited normally.
struct RunResult {
    int status = -1;
    std::string out;
};

// The programs are built next to this test executable.
std::string BinDir() {
    std::error_code ignored;
    // The executable's own path comes from the /proc/self/exe link; on failure the error is
    // ignored and the result is an empty path.
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// Runs one of our programs from the build tree; stderr is dropped.
RunResult RunProgram(const std::string& program, const std::string& arguments) {
    // Arguments are pasted in unquoted, so the shell splits them at spaces.
    std::string command = BinDir() + "/" + program + " " + arguments + " 2>/dev/null";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t read = 0;
    // Reads until end of stream, which comes once the child closes its stdout.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, read);
    }
    int status = pclose(pipe);
    // WIFEXITED tells a normal exit from a death by signal, and only a normal exit gives a usable
    // code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(SimulatorOptions, ParsesAndRefuses) {
    std::vector<SimulatedBody> bodies;
    // Bodies are given as comma-separated name:id pairs.
    ASSERT_TRUE(VorlinkSimulator::ParseBodies("CameraRig:1,Wand:22", &bodies));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1].name, "Wand");
    EXPECT_EQ(bodies[1].id, 22);
    // Refused: empty input, a missing colon, an empty name or id, a non-numeric id, and an empty
    // item between commas.
    for (const char* bad : {"", "Rig", "Rig:", ":3", "Rig:x", "A:1,,B:2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(VorlinkSimulator::ParseBodies(bad, &bodies));
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    // The protocol is given as major.minor, each part stored in a byte.
    ASSERT_TRUE(VorlinkSimulator::ParseProtocol("2.9", &major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 9);
    // Refused: a lone number, 0.1, a non-numeric minor, three parts, and a major of 300, which
    // does not fit a byte.
    for (const char* bad : {"3", "0.1", "3.x", "3.0.0", "300.1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(VorlinkSimulator::ParseProtocol(bad, &major, &minor));
    }
    std::vector<SimulatedPose> rows;
    std::string error;
    // The header row and the blank line yield no rows, which leaves two data rows.
    ASSERT_TRUE(VorlinkSimulator::ParseMotionCsv(
        "frame,id,x,y,z,qx,qy,qz,qw\n1,7,0,1,2,0,0,0,1\n\n1,8,1,1,1,0,0,0,1\n", &rows, &error))
        << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, 8);
    // Eight values instead of nine are refused, and the error names the line, counted from 1.
    EXPECT_FALSE(VorlinkSimulator::ParseMotionCsv("1,7,0,1,2,0,0,0\n", &rows, &error));
    EXPECT_EQ(error, "line 1: expected frame,id,x,y,z,qx,qy,qz,qw");
}

TEST(ProbeProgram, ReportsServerAndFramesAsJsonLines) {
    VorlinkSimulatorOptions options = SimulatorAt(60);
    // A name containing quotes checks that the probe escapes them in its JSON output.
    options.bodies = {{"Rig \"A\"", 5}};
    options.rate = 100.0;
    auto simulator = StartSimulator(options);
    // Three frames with --json give four lines: one description of the server, then one line per
    // frame.
    RunResult run = RunProgram("orra-vorlink-probe", "--server " + TestAddress(60) +
                                                         " --local 127.0.0.1 --frames 3 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at newlines, so only complete lines ending in a newline are counted.
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.out.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_NE(lines[0].find("\"hostApp\":\"Halcyra\",\"hostVersion\":\"1.0.0.0\","
                            "\"protocolVersion\":\"3.0.0.0\",\"hostIP\":\"127.0.3.60\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"frameRate\":100,\"frameRateAnswered\":true"), std::string::npos);
    // The quotes inside the body name must appear backslash-escaped in the JSON.
    EXPECT_NE(lines[0].find("\"rigidBodies\":[{\"name\":\"Rig \\\"A\\\"\",\"id\":5}]"),
              std::string::npos)
        << lines[0];
    // rfind starting at position 0 tests that the line begins with the frame-number key.
    EXPECT_EQ(lines[1].rfind("{\"frameNumber\":", 0), 0u);
    EXPECT_NE(lines[1].find("\"rigidBodies\":[{\"id\":5,"), std::string::npos);
}

// A server that announces its clock: each JSON frame tells its latency once the first echo is
// answered, and the summary gives the percentiles. Without the clock frequency, neither.
TEST(ProbeProgram, ReportsLatencyOnlyWhenTheServerClockIsKnown) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "clock frequency announced" : "no connection info");
        const int address = announced ? 62 : 63;
        VorlinkSimulatorOptions options = SimulatorAt(address);
        options.connectionInfo = announced;
        // The simulator clock is set 1000 s ahead and drifts by 50 ppm, yet the reported server
        // time must still come out as 4 ms.
        options.clockOffsetSeconds = 1000.0;
        options.clockDriftPpm = 50.0;
        auto simulator = StartSimulator(options);
        const std::string connect = "--server " + TestAddress(address) + " --local 127.0.0.1";
        RunResult json = RunProgram("orra-vorlink-probe", connect + " --frames 200 --json");
        ASSERT_EQ(json.status, 0) << json.out;
        RunResult summary = RunProgram("orra-vorlink-probe", connect + " --frames 200");
        ASSERT_EQ(summary.status, 0) << summary.out;
        if (announced) {
            const size_t at =
                json.out.rfind("\"latency\":{\"serverMs\":4,\"exposureToReceiveMs\":");
            ASSERT_NE(at, std::string::npos) << json.out.substr(json.out.size() - 600);
            // Position at+23 is the comma after the serverMs value, so the next colon precedes the
            // exposure-to-receipt number, which must exceed 3.9 ms.
            EXPECT_GT(std::atof(json.out.c_str() + json.out.find(':', at + 23) + 1), 3.9);
            // The JSON output must end with a closing brace and a newline.
            EXPECT_EQ(json.out.compare(json.out.size() - 2, 2, "}\n"), 0);
            EXPECT_NE(summary.out.find("Latency       server p50 4.000 ms, p99 4.000 ms; exposure "
                                       "to receipt p50 "),
                      std::string::npos)
                << summary.out;
        } else {
            // Without connection info, no output mentions latency at all, and the summary reports
            // it as unknown.
            EXPECT_EQ(json.out.find("latency"), std::string::npos);
            EXPECT_NE(summary.out.find("Latency       unknown"), std::string::npos) << summary.out;
        }
    }
}

TEST(ProbeProgram, ExitCodes) {
    // Exit code 2 marks refused options: zero frames, a server given as a bare word, and an
    // unknown flag.
    EXPECT_EQ(RunProgram("orra-vorlink-probe", "--frames 0").status, 2);
    EXPECT_EQ(RunProgram("orra-vorlink-probe", "--server nowhere").status, 2);
    EXPECT_EQ(RunProgram("orra-vorlink-probe", "--bogus").status, 2);
    EXPECT_EQ(RunProgram("orra-vorlink-sim", "--protocol 3").status, 2);
    EXPECT_EQ(RunProgram("orra-vorlink-sim", "--motion spin").status, 2);
    // Each is refused: a negative or non-numeric seed, a delay outside 0 to 1000 ms, a huge
    // offset, a drift of 20000 ppm, and NaN.
    for (const char* bad :
         {"--seed -1", "--seed x", "--exposure-delay-ms 1001", "--exposure-delay-ms -1",
          "--clock-offset-s 1e10", "--clock-drift-ppm 20000", "--clock-drift-ppm nan"}) {
        EXPECT_EQ(RunProgram("orra-vorlink-sim", bad).status, 2) << bad;
    }
    // Nobody at this address: no connection.
    EXPECT_EQ(RunProgram("orra-vorlink-probe", "--server " + TestAddress(61) + " --local 127.0.0.1")
                  .status,
              1);
}

}  // namespace
