/*
 * Checks what a Mediator learns and keeps when it connects to or disconnects from a tracking
 * server, using the SimulatorTest fixture's simulator or fake server. Each test sets the server's
 * answers, calls connect, and reads back the Mediator's settings, its tracking snapshot and the
 * body list. The parameterized table covers app names, body lists, unanswered requests and
 * unicast; the fixed tests cover late or unusable answers, repeated connects, disconnects and
 * servers that fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "mediator/Mediator.h"
#include "vorlink/VorlinkInterface.h"

namespace {

using orra::session_test::countOutput;
using orra::session_test::FakeServer;
using orra::session_test::SimulatorTest;

// Adds nothing to SimulatorTest; it only gives the fixed tests their own suite name.
class ConnectionTest : public SimulatorTest {};

// One server setup per row: the first five fields shape the simulator, the rest are what connect
// must produce.
struct ConnectCase {
    const char* name;
    const char* app;
    const char* bodies;
    bool answerRequests;
    int connectionType;
    int32_t eulerOrder;
    double frameRate;
    double unitsToMillimeters;
    // Names in the order the server lists them, repeats included.
    std::vector<std::string> bodyNames;
    int32_t selectedId;  // the last listed
};

// gtest calls this when printing a parameter in failure output, so a failing row is shown by its
// name alone.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectCases : public SimulatorTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectCases, LearnsWhatTheServerStreams) {
    const ConnectCase& c = GetParam();
    VorlinkSimulatorOptions options = simulatorOptions();
    options.app = c.app;
    // Bodies come as "name:id" pairs separated by commas; a string that fails to parse stops the
    // test before the simulator starts.
    ASSERT_TRUE(VorlinkSimulator::ParseBodies(c.bodies, &options.bodies));
    options.answerRequests = c.answerRequests;
    // Rate and units are fixed for every row, so a row expects 240 and 10 unless its requests go
    // unanswered, where the defaults 100 and 1 stand.
    options.rate = 240.0;
    options.unitsToMillimeters = 10.0f;
    // A nonzero connection type means unicast on both ends, since the same value goes to connect.
    options.unicast = c.connectionType != 0;
    startSimulator(options);

    Mediator& m = mediator();
    m.settings().setSampleRate(33.0);  // the server's rate replaces an edit made before connecting
    ASSERT_EQ(connect(c.connectionType), 0);

    EXPECT_TRUE(m.isConnected());
    EXPECT_EQ(m.tracking().rigidBodyNames(), c.bodyNames);
    EXPECT_EQ(m.settings().pose().rigidBodyId, c.selectedId);
    EXPECT_EQ(m.settings().eulerOrder(), c.eulerOrder);
    EXPECT_EQ(m.tracking().snapshot().application, c.app);
    EXPECT_EQ(m.tracking().snapshot().frameRate, c.frameRate);
    EXPECT_EQ(m.settings().pose().sampleRate, c.frameRate);
    EXPECT_EQ(m.tracking().snapshot().unitsToMillimeters, c.unitsToMillimeters);
    EXPECT_TRUE(m.motion().smoothersCreated());
    // Exactly one line means one connection attempt was logged for this connect.
    EXPECT_EQ(countOutput("[Mediator] Connecting to Halcyra at " + address() + " from 127.0.0.1"),
              1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectCases,
    ::testing::Values(
        //          name                                       app         bodies           answers unicast order rate   units  names            id
        ConnectCase{"LastListedBodyIsSelected",                "Halcyra",  "A:4,B:7,C:2",   true,   0,      0,    240.0, 10.0, {"A", "B", "C"}, 2},
        ConnectCase{"PaddockGivesOrder7",                      "Paddock",  "Rig:1",         true,   0,      7,    240.0, 10.0, {"Rig"},         1},
        ConnectCase{"PaddockWithTrailingBlankGivesOrder0",     "Paddock ", "Rig:1",         true,   0,      0,    240.0, 10.0, {"Rig"},         1},
        ConnectCase{"UnansweredRequestsGive100HzAndUnitScale", "Halcyra",  "Rig:1",         false,  0,      0,    100.0, 1.0,  {"Rig"},         1},
        ConnectCase{"Unicast",                                 "Halcyra",  "Rig:5",         true,   1,      0,    240.0, 10.0, {"Rig"},         5},
        ConnectCase{"RepeatedNameKeepsItsLastId",              "Halcyra",  "Twin:3,Twin:9", true,   0,      0,    240.0, 10.0, {"Twin", "Twin"}, 9}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });
// clang-format on

// The frame rate is asked first and sent again while its answer is 30 to 45 ms late; those
// late answers must not become the unit length (a factor of 120 on every position).
TEST_F(ConnectionTest, LateAnswersAreTakenOnlyByTheirOwnRequest) {
    // Rate and unit length differ, so an answer taken by the wrong request shows up as a wrong
    // value.
    VorlinkSimulatorOptions options = simulatorOptions();
    options.rate = 120.0;
    options.unitsToMillimeters = 10.0f;
    // Delays of 30 to 45 ms make the rate answer arrive after its request has been sent again.
    options.answerDelayMin = std::chrono::milliseconds(30);
    options.answerDelayMax = std::chrono::milliseconds(45);
    startSimulator(options);
    Mediator& m = mediator();
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(m.tracking().snapshot().frameRate, 120.0);
    EXPECT_EQ(m.tracking().snapshot().unitsToMillimeters, 10.0);
}

// A frame rate or unit length that is no usable number (0, negative, NaN, infinite) would stop
// the camera's rate limit and the polls, or scale every position to nothing or to infinity:
// such an answer counts as no answer, and the defaults stand.
TEST_F(ConnectionTest, UnusableAnswersCountAsUnanswered) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        double rate;  // the simulator's answers (its stream runs at 120 Hz when this is no rate)
        float units;
        double frameRate;  // what connect keeps
        double unitsToMillimeters;
    };
    // The infinite-units row keeps its rate of 240 while the units fall back to 1, so each answer
    // is judged on its own; the tiny row shows that any small positive finite value is kept.
    const Case cases[] = {
        {"zero", 0.0, 0.0f, 100.0, 1.0},
        {"negative", -120.0, -10.0f, 100.0, 1.0},
        {"NaN", kNaN, static_cast<float>(kNaN), 100.0, 1.0},
        {"infinite units", 240.0, kInfinity, 240.0, 1.0},
        {"tiny but usable", 0.5, 1e-3f, 0.5, static_cast<double>(1e-3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VorlinkSimulatorOptions options = simulatorOptions();
        options.rate = c.rate;
        options.unitsToMillimeters = c.units;
        startSimulator(options);
        Mediator& m = mediator();
        ASSERT_EQ(connect(), 0);
        EXPECT_EQ(m.tracking().snapshot().frameRate, c.frameRate);
        EXPECT_EQ(m.settings().pose().sampleRate, c.frameRate);
        EXPECT_EQ(m.tracking().snapshot().unitsToMillimeters, c.unitsToMillimeters);
        // Each case starts its own simulator and connects afresh, so the previous connection is
        // closed first.
        m.disconnect();
    }
}

TEST_F(ConnectionTest, ConnectingTwiceReusesTheInterfaceAndReconnects) {
    startSimulator();
    Mediator& m = mediator();
    ASSERT_EQ(connect(), 0);
    TrackingSource* first = m.tracking().source();
    // Counted before the second connect, so a larger count afterwards shows that connect spoke to
    // the server again, while the unchanged source pointer shows the interface was reused.
    const uint64_t hellos = simulator().hellosReceived();

    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(m.tracking().source(), first);
    EXPECT_GT(simulator().hellosReceived(), hellos);
    EXPECT_TRUE(m.isConnected());
    EXPECT_EQ(m.tracking().rigidBodyNames(), std::vector<std::string>{"CameraRig"});
}

TEST_F(ConnectionTest, DisconnectDropsTheInterfaceAndTheBodiesButKeepsTheServerFacts) {
    VorlinkSimulatorOptions options = simulatorOptions();
    options.app = "Paddock";
    startSimulator(options);
    Mediator& m = mediator();
    ASSERT_EQ(connect(), 0);

    // After a disconnect the source is gone and the bodies are cleared, with the body id back to
    // 0, yet the application and frame rate learned from the server stay.
    EXPECT_EQ(m.disconnect(), 0);
    EXPECT_FALSE(m.tracking().source());
    EXPECT_FALSE(m.isConnected());
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());
    EXPECT_EQ(m.tracking().rigidBodyId("CameraRig"), -1);
    EXPECT_EQ(m.settings().pose().rigidBodyId, 0);
    EXPECT_EQ(m.tracking().snapshot().application, "Paddock");
    EXPECT_EQ(m.tracking().snapshot().frameRate, 120.0);
    EXPECT_TRUE(m.motion().smoothersCreated());
    // With no interface, a refresh has nothing to read and returns 0.
    EXPECT_EQ(m.tracking().refreshRigidBodies(), 0);
}

TEST_F(ConnectionTest, DisconnectWithoutInterfaceChangesNothing) {
    Mediator& m = mediator();
    // An id set while never connected survives the disconnect, unlike the connected case above,
    // where it returns to 0.
    m.settings().setRigidBodyId(4);
    EXPECT_EQ(m.disconnect(), 0);
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());
    EXPECT_EQ(m.settings().pose().rigidBodyId, 4);
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(m.tracking().refreshRigidBodies(), 0);
    m.tracking().flushFrameQueue();  // nothing to flush, nothing to crash
}

TEST_F(ConnectionTest, NoServerFailsWithTheMessageAndLeavesTheListsAlone) {
    // Nobody listens on this test's address.
    Mediator& m = mediator();
    // A failed connect returns 1, yet the interface object is still made.
    EXPECT_EQ(connect(), 1);
    EXPECT_EQ(countOutput("Unable to connect to Halcyra at " + address()), 1);
    ASSERT_TRUE(m.tracking().source());  // made, but not connected
    EXPECT_FALSE(m.isConnected());
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());

    // A server that answered once, then is gone: what it listed stays.
    m.disconnect();
    // A server that answers once with body Old:3, then stops answering: the failed reconnect
    // leaves both the name and its id in place.
    FakeServer server = orra::session_test::sessionFakeServer();
    server.rigidBodies = {{"Old", 3}};
    useFakeServer(server);
    ASSERT_EQ(connect(), 0);
    fakeServer().answers = false;
    EXPECT_EQ(connect(), 1);
    EXPECT_EQ(countOutput("Unable to connect to Halcyra at " + address()), 2);
    ASSERT_TRUE(m.tracking().source());
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(m.tracking().rigidBodyNames(), std::vector<std::string>{"Old"});
    EXPECT_EQ(m.tracking().rigidBodyId("Old"), 3);
}

TEST_F(ConnectionTest, ServerWithoutRigidBodiesFails) {
    VorlinkSimulatorOptions options = simulatorOptions();
    // With no bodies listed, connect fails and logs the message once.
    options.bodies.clear();
    startSimulator(options);
    Mediator& m = mediator();
    EXPECT_EQ(connect(), 1);
    EXPECT_EQ(countOutput("No RBs defined in host"), 1);
    EXPECT_FALSE(m.isConnected());
    EXPECT_TRUE(m.tracking().rigidBodyNames().empty());
}

}  // namespace
