// orra-demo --controller: a virtual controller's stick moves the recorded camera.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VorlinkSimulator.h"
#include "common/DemoProcess.h"

namespace {

using orra::test::DemoRun;

// 127.0.a.b from the test's name, apart from other tests' simulators and from 127.0.0.1.
std::string addressForCurrentTest() {
    // Hashes "actions." plus the suite and test name, so the simulator in SetUp and the demo
    // started by run() get the same address within one test. The third octet is 10 + h % 240 (10
    // to 249) and the fourth is 2 + (h / 240) % 250 (2 to 251), so it can never be 127.0.0.1. For
    // example, h = 1000 gives 127.0.50.6.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t h =
        std::hash<std::string>{}(std::string("actions.") + info->test_suite_name() + info->name());
    return "127.0." + std::to_string(10 + h % 240) + "." + std::to_string(2 + (h / 240) % 250);
}

// translateX of every key row of the demo's keys file, in frame order.
std::vector<double> keyedTranslateX(const std::string& path) {
    // An empty or unreadable file yields an empty vector, because the header read fails and the
    // loop never runs.
    std::vector<double> values;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string field;
        // The loop reads up to three fields and leaves field holding the third column (index 2).
        // For the row "4,x,2.5,9" that is 2.5.
        for (int column = 0; column < 3 && std::getline(row, field, ','); ++column) {
        }
        values.push_back(std::stod(field));
    }
    return values;
}

class DemoControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        VorlinkSimulatorOptions options;
        options.address = addressForCurrentTest();
        // A still body keeps the camera unturned, so only the stick moves the offset, along x
        // alone.
        options.motion = SimulatedMotion::Still;
        options.quiet = true;
        simulator_ = std::make_unique<VorlinkSimulator>(options);
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
    }
    void TearDown() override { simulator_->stop(); }

    // Writes the file only for non-empty text; empty text returns the path of a file that does not
    // exist. The demo creates that file for keys.csv, and the "missing file" case relies on it
    // being absent.
    std::string file(const char* name, const std::string& text = std::string()) {
        const std::string path = dir_.filePath(name).toStdString();
        if (!text.empty()) {
            std::ofstream(path) << text;
        }
        return path;
    }

    // Points the demo at the same address as this test's simulator, records for 0.2 s, and bakes
    // keys into keysFile.
    DemoRun run(const std::string& controllerFile, const std::string& keysFile) {
        return orra::test::runDemo(
            ORRA_DEMO_PATH,
            {"--server", QString::fromStdString(addressForCurrentTest()), "--seconds", "0.2",
             "--record", "1", "--no-smooth", "--controller", QString::fromStdString(controllerFile),
             "--keys-csv", QString::fromStdString(keysFile)});
    }

    QTemporaryDir dir_;
    std::unique_ptr<VorlinkSimulator> simulator_;
};

TEST_F(DemoControllerTest, StickHeldRightMovesTheOffsetAndTheBakedKeys) {
    // X=49151 sits 16384 above the 32767 centre, half the way to full right. Y stays at the
    // centre.
    const std::string controller = file("pad.txt",
                                        "device Demo Pad\n"
                                        "axes X Y\n"
                                        "buttons 2\n"
                                        "state X=49151 Y=32767\n");
    const std::string keys = file("keys.csv");
    const DemoRun demo = run(controller, keys);
    ASSERT_EQ(demo.exitCode, 0) << demo.err;

    const std::string label = "Demo Pad_0 moved the offset by (";
    const std::size_t at = demo.out.find(label);
    ASSERT_NE(at, std::string::npos) << demo.out;
    double x = 0.0, y = 0.0, z = 0.0;
    // The demo prints the offset as three comma-separated numbers right after the label. All three
    // must parse.
    ASSERT_EQ(std::sscanf(demo.out.c_str() + at + label.size(), "%lf, %lf, %lf", &x, &y, &z), 3);
    // Half right: 1.49 cm per poll, the still body unturned.
    EXPECT_GT(x, 10 * 1.49);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);

    const std::vector<double> keyed = keyedTranslateX(keys);
    ASSERT_GE(keyed.size(), 10u);
    // Frames drained in one callback share one offset, so neighbours may be equal.
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        EXPECT_GE(keyed[i], keyed[i - 1]) << "key " << i;
    }
    // The keys must span at least five polls' worth of movement, 7.45 cm.
    EXPECT_GT(keyed.back() - keyed.front(), 5 * 1.49);
    // The last key was sampled before the last polls.
    EXPECT_LE(keyed.back() - keyed.front(), x);
}

// Exit code 2 marks a file that is unreadable or unusable for the stick; 1 marks a valid file
// where no device attached.
TEST_F(DemoControllerTest, ControllerFilesThatCannotDriveTheStickAreRefused) {
    struct Case {
        const char* name;
        std::string text;  // empty: the file does not exist
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", "", 2, "cannot read"},
        {"malformed", "device Pad\nstate X=70000\n", 2, "--controller"},
        {"no stick", "device Pad\nbuttons 2\n", 2, "neither an X nor a Y axis"},
        {"no device opens", "device Pad\naxes X\nabsent\n", 1, "no controller could be attached"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, so no case reads a file written for another.
        const std::string name = "controller" + std::to_string(n++) + ".txt";
        const DemoRun demo = run(file(name.c_str(), c.text), file("keys.csv"));
        EXPECT_EQ(demo.exitCode, c.exitCode);
        EXPECT_NE(demo.err.find(c.message), std::string::npos) << demo.err;
    }
}

}  // namespace

namespace {

TEST(DemoListControllers, PrintsWhatTheDeviceLayerFinds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("pads.txt").toStdString();
    // Describes two devices: Left Pad with a GUID, axes X and RZ, and one button; Right Pad with
    // two buttons. The listing suffixes each name with its index, giving Left Pad_0 and Right
    // Pad_1.
    std::ofstream(file) << "device Left Pad\nguid {0123ABCD-89AB-CDEF-0123-456789ABCDEF}\n"
                           "axes X RZ\nbuttons 1\n"
                           "device Right Pad\nbuttons 2\n";
    const DemoRun run = orra::test::runDemo(
        ORRA_DEMO_PATH, {"--list-controllers", "--controller", QString::fromStdString(file)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected :
         {"2 game controller(s)\n", "controller 0\n  name       Left Pad_0\n",
          "  type name  Left Pad\n  GUID       {0123ABCD-89AB-CDEF-0123-456789ABCDEF}\n",
          "  X Axis       type 0x00000002  {A36D02E0-C9F3-11CF-BFC7-444553540000}\n",
          "  Z Rotation   type 0x00000102  {A36D02E3-C9F3-11CF-BFC7-444553540000}\n",
          "  Button 0     type 0x00000004  {A36D02F0-C9F3-11CF-BFC7-444553540000}\n",
          "controller 1\n  name       Right Pad_1\n",
          "  Button 1     type 0x00000104  {A36D02F0-C9F3-11CF-BFC7-444553540000}\n"}) {
        // Each expected block is a substring check, so the order between blocks is not tested.
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin:\n" << run.out;
    }

    // Real controllers: however many this machine has, the listing runs.
    const DemoRun real = orra::test::runDemo(ORRA_DEMO_PATH, {"--list-controllers"});
    EXPECT_EQ(real.exitCode, 0) << real.err;
    EXPECT_NE(real.out.find("game controller(s)\n"), std::string::npos) << real.out;
}

}  // namespace
