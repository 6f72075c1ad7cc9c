// orra-capture-server against the tracking-server simulator, with a protocol client on TCP.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestSupport.h"
#include "TempFolder.h"
#include "ToolProcess.h"
#include "VorlinkSimulator.h"

namespace {

using capture_test::OpenSession;
using capture_test::OwnNameTable;
using capture_test::ScriptedClient;
using Clock = std::chrono::steady_clock;

std::string Address(int n) {
    return "127.0.4." + std::to_string(n);
}

// The port of the run-th "listening" line of the program's output, waiting for it; -1 when
// it does not come.
int ListeningPort(const std::string& outPath, const std::string& name, int run) {
    const std::string prefix = "capture server \"" + name + "\" listening on port ";
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        const std::string text = ReadText(outPath);
        std::size_t at = 0;
        for (int seen = 0; (at = text.find(prefix, at)) != std::string::npos; ++seen) {
            at += prefix.size();
            const std::size_t end = text.find('\n', at);
            if (seen == run && end != std::string::npos) {
                return std::stoi(text.substr(at, end - at));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

VorlinkSimulatorOptions Stage(int n) {
    VorlinkSimulatorOptions options;
    options.address = Address(n);
    options.unicast = true;
    options.quiet = true;
    options.motion = SimulatedMotion::Still;
    options.bodies = {{"Rig", 1}, {"Wand", 7}};
    return options;
}

TEST(CaptureServerTool, RefusesBadOptionsAndMissingPeers) {
    VorlinkSimulator stage(Stage(190));
    ASSERT_TRUE(stage.start()) << stage.error();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 2},
        {{"--scale", "1,2"}, 2},
        {{"--offset", "1,2,nan"}, 2},
        {{"--clients", "0"}, 2},
        {{"--rigid-body-id", "x"}, 2},
        {{"--server", Address(190), "--unicast", "--rigid-body", "Nobody"}, 1},
        {{"--server", Address(190), "--unicast", "--rigid-body-id", "3"}, 1},
        {{"--server", Address(191), "--unicast"}, 1},  // no tracking server there
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string title;
        for (const std::string& word : c.arguments) {
            title += word + " ";
        }
        SCOPED_TRACE(title);
        ToolProcess tool("orra-capture-server", c.arguments, folder.File("out"),
                         folder.File("err"));
        EXPECT_EQ(tool.Wait(), c.exitCode) << ReadText(folder.File("err"));
    }
}

// One run per client on one server state: the second client gets the channels' last values
// before any new frame, and after --clients runs the program ends with 0.
TEST(CaptureServerTool, ServesClientsOneAfterAnotherOnAHostPortName) {
    VorlinkSimulator stage(Stage(192));
    ASSERT_TRUE(stage.start()) << stage.error();
    TempFolder folder;
    ToolProcess tool("orra-capture-server",
                     {"--server", Address(192), "--unicast", "--rigid-body", "Wand", "--name",
                      "127.0.0.1:0", "--clients", "2", "--no-smooth"},
                     folder.File("out"), folder.File("err"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const int port = ListeningPort(folder.File("out"), "127.0.0.1:0", run);
        ASSERT_GT(port, 0) << ReadText(folder.File("err"));
        ScriptedClient client;
        ASSERT_TRUE(client.Connect(port));
        OpenSession(client);
        client.Send(CAP_CMD_DATA);
        // Reports (a smoother restart on the first frame) may come before the reply.
        capture_test::Message data = client.Next();
        while (data.code == CAP_ERROR) {
            data = client.Next();
        }
        EXPECT_EQ(data.code, CAP_CMD_DATA);
        EXPECT_EQ(data.payload.size(), 72u);
        client.Quit("127.0.0.1:0");
    }
    EXPECT_EQ(tool.Wait(), 0) << ReadText(folder.File("err"));
}

// A plain name is published in the shared name table while the server waits; a signal ends the
// program with 0 and takes the name out.
TEST(CaptureServerTool, PublishesItsNameAndRemovesItOnASignal) {
    OwnNameTable table;
    VorlinkSimulator stage(Stage(193));
    ASSERT_TRUE(stage.start()) << stage.error();
    TempFolder folder;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ToolProcess tool("orra-capture-server",
                         {"--server", Address(193), "--unicast", "--name", "ToolTest"},
                         folder.File("out"), folder.File("err"));
        const int port = ListeningPort(folder.File("out"), "ToolTest", 0);
        ASSERT_GT(port, 0) << ReadText(folder.File("err"));
        EXPECT_EQ(table.WaitForPort("ToolTest"), port);
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(), 0) << ReadText(folder.File("err"));
        for (const OwnNameTable::Slot& slot : table.Read()) {
            EXPECT_FALSE(slot.inUse && slot.name == "ToolTest");
        }
    }
}

// A server killed while it waits for its client cannot take its name out of the table. The next
// server of that name takes the entry over and says so; while that one lives, a third is refused
// as before, and the live one still serves its client.
TEST(CaptureServerTool, TakesOverTheNameOfAKilledServer) {
    OwnNameTable table;
    VorlinkSimulator stage(Stage(196));
    ASSERT_TRUE(stage.start()) << stage.error();
    TempFolder folder;
    const std::vector<std::string> arguments = {"--server", Address(196), "--unicast", "--name",
                                                "ToolTest"};

    ToolProcess killed("orra-capture-server", arguments, folder.File("out1"), folder.File("err1"));
    const int oldPort = ListeningPort(folder.File("out1"), "ToolTest", 0);
    ASSERT_GT(oldPort, 0) << ReadText(folder.File("err1"));
    EXPECT_EQ(table.WaitForPort("ToolTest"), oldPort);
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(), -1);
    EXPECT_EQ(table.PortOf("ToolTest"), oldPort) << "the entry outlives its server";

    std::vector<std::string> once = arguments;
    once.insert(once.end(), {"--clients", "1"});
    ToolProcess next("orra-capture-server", once, folder.File("out2"), folder.File("err2"));
    const int port = ListeningPort(folder.File("out2"), "ToolTest", 0);
    ASSERT_GT(port, 0) << ReadText(folder.File("err2"));
    EXPECT_EQ(table.WaitForPort("ToolTest"), port);
    EXPECT_NE(ReadText(folder.File("err2"))
                  .find("[MayaMocapServer] The shared name \"ToolTest\" was left behind by a "
                        "server that is gone (nothing listens on its port " +
                        std::to_string(oldPort) + "): taken over."),
              std::string::npos)
        << ReadText(folder.File("err2"));

    ToolProcess refused("orra-capture-server", arguments, folder.File("out3"), folder.File("err3"));
    EXPECT_EQ(refused.Wait(), 1);
    const std::string refusal = ReadText(folder.File("err3"));
    EXPECT_NE(refusal.find("Error setting up server socket for ToolTest"), std::string::npos)
        << refusal;
    EXPECT_EQ(refusal.find("left behind"), std::string::npos) << refusal;
    EXPECT_EQ(table.PortOf("ToolTest"), port);

    ScriptedClient client;
    ASSERT_TRUE(client.Connect(port));
    OpenSession(client);
    client.Quit("ToolTest");
    EXPECT_EQ(next.Wait(), 0) << ReadText(folder.File("err2"));
}

}  // namespace
