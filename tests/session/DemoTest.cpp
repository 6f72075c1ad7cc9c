#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/DemoProcess.h"
#include "controllers/EvdevJoystickSource.h"
#include "controllers/JoystickSource.h"
#include "platform/EnvironmentOverride.h"
#include "platform/SharedMemory.h"

#include "SessionFixture.h"

namespace {

using orra::session_test::SimulatorTest;

using orra::test::DemoRun;

constexpr double kDegreesToRadians = 0.017453292519943295;

std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

// The demo program against this test's simulator (or none).
class DemoTest : public SimulatorTest {
  protected:
    DemoRun run(const QStringList& arguments) {
        return orra::test::runDemo(ORRA_DEMO_PATH, arguments);
    }
    QString server() const { return QString::fromStdString(address()); }
    std::string file(const char* name) const { return dir_.filePath(name).toStdString(); }

    QTemporaryDir dir_;
};

TEST_F(DemoTest, RecordsATakeAndWritesKeysAsKeyedWithTheirSamples) {
    VorlinkSimulatorOptions options = simulatorOptions();
    options.motion = SimulatedMotion::Orbit;
    options.bodies = {{"Boom", 3}, {"CameraRig", 1}};
    startSimulator(options);
    const DemoRun demo =
        run({"--server", server(), "--seconds", "0.3", "--record", "1", "--fps", "25",
             "--rigid-body", "Boom", "--keys-csv", QString::fromStdString(file("keys.csv")),
             "--samples-csv", QString::fromStdString(file("samples.csv"))});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.out.find("Boom (id 3)"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("keys written"), std::string::npos);
    // Known once the server's clock is mapped, which a short run may not reach.
    EXPECT_NE(demo.out.find("\n  latency          "), std::string::npos) << demo.out;

    const auto keys = readCsv(file("keys.csv"));
    const auto samples = readCsv(file("samples.csv"));
    ASSERT_FALSE(keys.empty());
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(keys[0], (std::vector<std::string>{"frame", "mocapFrame", "translateX", "translateY",
                                                 "translateZ", "rotateX", "rotateY", "rotateZ",
                                                 "focalLength"}));
    EXPECT_EQ(samples[0], (std::vector<std::string>{"mocapFrame", "x", "y", "z", "rx", "ry", "rz",
                                                    "focalLength"}));
    // About a second of scene frames at 25 fps, give or take the real-time pump's last step.
    EXPECT_GE(keys.size() - 1, 20u);
    EXPECT_LE(keys.size() - 1, 27u);

    std::map<std::string, std::vector<std::string>> sampleOf;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].size(), 8u);
        sampleOf[samples[i][0]] = samples[i];
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE("key row " + std::to_string(i));
        ASSERT_EQ(keys[i].size(), 9u);
        EXPECT_EQ(std::stoi(keys[i][0]), static_cast<int>(i));  // the take starts at frame 1
        const auto sample = sampleOf.find(keys[i][1]);
        ASSERT_NE(sample, sampleOf.end()) << "no sample with frame " << keys[i][1];
        // Positions are keyed as sampled; angles as float32 radians of the sampled degrees.
        EXPECT_EQ(keys[i][2], sample->second[1]);
        EXPECT_EQ(keys[i][4], sample->second[3]);
        const double degrees = std::stod(sample->second[6]);
        const double radians = static_cast<float>(static_cast<double>(static_cast<float>(degrees)) *
                                                  kDegreesToRadians);
        EXPECT_EQ(std::stod(keys[i][7]), radians);
        EXPECT_EQ(keys[i][8], "35");
    }
}

// Takes in a row, each kept in the folder with its number; the camera carries the last take's
// keys, as its own file says.
TEST_F(DemoTest, RecordsTakesInARowAndKeepsEach) {
    VorlinkSimulatorOptions options = simulatorOptions();
    options.motion = SimulatedMotion::Orbit;
    startSimulator(options);
    const std::string takes = file("takes");
    const DemoRun demo = run({"--server", server(), "--seconds", "0.2", "--record", "0.5", "--fps",
                              "25", "--takes", "2", "--takes-dir", QString::fromStdString(takes),
                              "--keys-csv", QString::fromStdString(file("keys.csv"))});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.out.find("then 2 takes of 0.5 s"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("take 1           baked"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("take 2           baked"), std::string::npos) << demo.out;
    const auto log = readCsv(takes + "/takes.log");
    ASSERT_EQ(log.size(), 3u);  // the column line, then one line per take
    EXPECT_EQ(log[1][0], "1");
    EXPECT_EQ(log[2][0], "2");
    EXPECT_TRUE(std::ifstream(takes + "/take001.motion").good());

    std::map<std::string, std::vector<std::string>> onCamera;
    for (const auto& row : readCsv(file("keys.csv"))) {
        onCamera[row[0]] = row;
    }
    const auto second = readCsv(takes + "/take002.keys.csv");
    ASSERT_GE(second.size(), 2u);
    for (std::size_t i = 1; i < second.size(); ++i) {
        SCOPED_TRACE("key row " + std::to_string(i));
        const auto& row = onCamera[second[i][0]];
        ASSERT_EQ(row.size(), 9u);
        for (std::size_t c = 1; c < 9; ++c) {
            EXPECT_EQ(std::stod(row[c]), std::stod(second[i][c])) << "column " << c;
        }
    }
}

// Through the host's device client the same still body, with the same settings, keys the same
// camera as the direct mode: one pipeline serves both. The take is the host's, so the rows know
// no sample frame and no focal length.
TEST_F(DemoTest, MocapChannelsKeyTheTakeTheDirectModeKeys) {
    const std::string table = "/orra_demo_test_" + std::to_string(getpid());
    orra::platform::SharedMemory::unlink(table);
    const orra::platform::testing::EnvironmentOverride tableName("LUMIS_ORRA_SHM_NAME", table);
    startSimulator();
    const QStringList common = {"--server", server(), "--seconds",   "0.3",      "--record", "1",
                                "--fps",    "25",     "--no-smooth", "--offset", "10,-20,30"};
    const DemoRun direct =
        run(common + QStringList{"--keys-csv", QString::fromStdString(file("direct.csv"))});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const DemoRun device =
        run(common + QStringList{"--mocap-channels", "--keys-csv",
                                 QString::fromStdString(file("device.csv")), "--takes-dir",
                                 QString::fromStdString(file("takes"))});
    ASSERT_EQ(device.exitCode, 0) << device.err;
    // The take log has the take with the keys the host set, one per sample the capture server
    // sent it (scene rate = record rate).
    const auto takeLog = readCsv(file("takes") + "/takes.log");
    ASSERT_EQ(takeLog.size(), 2u);
    EXPECT_EQ(takeLog[1][10], "applied by the host");
    EXPECT_EQ(takeLog[1][9], std::to_string(readCsv(file("device.csv")).size() - 1));
    EXPECT_EQ(takeLog[1][8], takeLog[1][9]);
    EXPECT_NE(device.out.find("device           Lumis on capture server \"Halcyra\""),
              std::string::npos)
        << device.out;
    EXPECT_NE(device.out.find("on 6 curves"), std::string::npos) << device.out;
    EXPECT_NE(device.out.find("warnings         none"), std::string::npos) << device.out;
    // The capture server took its name out of the table when it stopped.
    orra::platform::SharedMemory::unlink(table);

    const auto directKeys = readCsv(file("direct.csv"));
    const auto deviceKeys = readCsv(file("device.csv"));
    ASSERT_GE(directKeys.size(), 2u);
    ASSERT_FALSE(deviceKeys.empty());
    EXPECT_EQ(deviceKeys[0], directKeys[0]);
    // A second of scene frames at 25 fps, as in direct mode: the server samples the take once per
    // record period, however fast frames and data requests come.
    EXPECT_GE(deviceKeys.size() - 1, 20u);
    EXPECT_LE(deviceKeys.size() - 1, 27u);
    const std::vector<std::string>& still = directKeys[1];
    for (std::size_t i = 1; i < deviceKeys.size(); ++i) {
        SCOPED_TRACE("key row " + std::to_string(i));
        const std::vector<std::string>& row = deviceKeys[i];
        ASSERT_GE(row.size(), 8u);
        EXPECT_EQ(std::stoi(row[0]), static_cast<int>(i));  // the take starts at frame 1
        EXPECT_GE(std::stoi(row[1]), 0);  // the frame of the sample the host keyed
        for (std::size_t c = 2; c < 8; ++c) {
            // The channels carry single precision; the direct mode keys positions unrounded.
            EXPECT_NEAR(std::stod(row[c]), std::stod(still[c]), 1e-4) << directKeys[0][c];
        }
        EXPECT_TRUE(row.size() == 8 || row[8].empty());
    }
}

// Everyday production rates are not whole numbers: a take at one of them keys every scene frame,
// each from a recorded sample, not just its first.
TEST_F(DemoTest, FractionalAndHighSceneRatesBakeEveryFrame) {
    startSimulator();
    const DemoRun demo = run({"--server", server(), "--seconds", "0.2", "--record", "1", "--fps",
                              "23.976", "--keys-csv", QString::fromStdString(file("keys.csv"))});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.out.find("a take of 1 s at 23.976 fps"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.out.find("outside of mocap frame range"), std::string::npos) << demo.out;
    const auto keys = readCsv(file("keys.csv"));
    ASSERT_GE(keys.size(), 21u);  // about 24 scene frames, give or take the pump's last step
    EXPECT_LE(keys.size() - 1, 27u);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE("key row " + std::to_string(i));
        ASSERT_GE(keys[i].size(), 2u);
        EXPECT_EQ(std::stoi(keys[i][0]), static_cast<int>(i));
        EXPECT_NE(keys[i][1], "-1");  // each key came from a recorded sample
    }

    // Each names its unit as the host offers it.
    for (const char* fps : {"29.97df", "59.94", "240"}) {
        SCOPED_TRACE(fps);
        const DemoRun other =
            run({"--server", server(), "--seconds", "0", "--record", "0.3", "--fps", fps});
        ASSERT_EQ(other.exitCode, 0) << other.err;
        EXPECT_NE(other.out.find(std::string("at ") + fps + " fps"), std::string::npos)
            << other.out;
    }
}

// The window run unattended: nobody is there to answer the launch command's controller prompt,
// so the demo answers Cancel (going on without controllers), says so, and goes live.
TEST_F(DemoTest, UnattendedWindowAnswersTheControllerPromptAndGoesLive) {
    const orra::platform::testing::EnvironmentOverride platform("QT_QPA_PLATFORM",
                                                                std::string("offscreen"));
    const orra::platform::testing::EnvironmentOverride install("LUMIS_ORRA_INSTALL_DIR",
                                                               dir_.path().toStdString());
    const orra::platform::testing::EnvironmentOverride data("LUMIS_ORRA_DATA_DIR", file("data"));
    const orra::platform::testing::EnvironmentOverride config("XDG_CONFIG_HOME", file("config"));
    startSimulator();
    // The prompt comes only where no game controller can be read.
    std::vector<std::unique_ptr<orra::controllers::JoystickDevice>> attached;
    const bool noController =
        !orra::controllers::makeEvdevJoystickSource()->enumerate(&attached) || attached.empty();

    const DemoRun demo = run({"--gui", "--server", server(), "--go-live", "--quit-after", "1"});
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("the panel is live"), std::string::npos) << demo.out << demo.err;
    if (noController) {
        EXPECT_NE(demo.out.find("orra-demo: unattended run: answered \"Unable to detect any USB "
                                "controllers."),
                  std::string::npos)
            << demo.out;
        EXPECT_NE(demo.out.find("\" with Cancel\n"), std::string::npos) << demo.out;
    }
}

TEST_F(DemoTest, FailuresExitWithAMessage) {
    startSimulator();
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"unknown rigid body", {"--rigid-body", "Nobody"}, 1, "no rigid body named \"Nobody\""},
        {"unwritable keys file", {"--keys-csv", "/nonexistent-dir/keys.csv"}, 1, "cannot write"},
        {"scene rate that is not a frame unit", {"--fps", "23"}, 2, "--fps"},
        {"scale with two numbers", {"--scale", "1,2"}, 2, "--scale"},
        {"simulator option with a server", {"--app", "Paddock"}, 2, "cannot be used with --server"},
        {"unknown option", {"--frobnicate"}, 2, "unknown option"},
        {"prediction past its range", {"--predict", "300"}, 2, "--predict"},
        {"mocap channels with a samples file",
         {"--mocap-channels", "--samples-csv", "/tmp/never-written.csv"},
         2,
         "--mocap-channels cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = {"--server", server(), "--seconds", "0", "--record", "0.2"};
        arguments += c.arguments;
        const DemoRun demo = run(arguments);
        EXPECT_EQ(demo.exitCode, c.exitCode);
        EXPECT_NE(demo.err.find(c.message), std::string::npos) << demo.err;
    }
}

TEST_F(DemoTest, NoServerFailsToConnect) {
    const DemoRun demo = run({"--server", server(), "--seconds", "0", "--record", "0.2"});
    EXPECT_EQ(demo.exitCode, 1);
    EXPECT_NE(demo.err.find("cannot connect to the tracking server at " + address()),
              std::string::npos)
        << demo.err;
}

}  // namespace
