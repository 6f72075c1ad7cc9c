// The endpoint: publishing under a name in the shared name table, TCP port names, the address
// family choice, and set-up failures.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "CaptureTestSupport.h"

namespace capture_test {
namespace {

using orra::platform::IpFamily;
using EndpointTest = CaptureTest;

// A TCP port nobody listens on right now.
int FreePort() {
    // Binding to "0" lets the system choose an unused loopback port; -1 means even that bind
    // failed, and callers catch it with ASSERT_GT. Nothing reserves the port for the caller once
    // the probe is done with it.
    TcpSocket probe;
    int resolverError = 0;
    if (!probe.BindListener("0", IpFamily::V4, orra::platform::ListenScope::Loopback,
                            &resolverError)) {
        return -1;
    }
    return probe.LocalPort();
}

TEST_F(EndpointTest, LocalNameIsPublishedOnLoopbackOnlyAndLeavesWithTheAccept) {
    ServerThread server(session, *state);
    // WaitForPort blocks until the server publishes its default name, "Halcyra", and the published
    // port must be the one the server really listens on.
    const int port = nameTable.WaitForPort("Halcyra");
    ASSERT_GT(port, 0);
    EXPECT_EQ(port, server.Port());

    struct stat info {};
    // The name table is opened read-only only to read its mode. 0600 means that only the owning
    // user can read or write it.
    const int fd = shm_open(nameTable.name().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another loopback address of this machine is not listened on.
    TcpSocket elsewhere;
    EXPECT_FALSE(elsewhere.Connect("127.0.5.1", static_cast<uint16_t>(port)));

    ScriptedClient client;
    ASSERT_TRUE(client.Connect(port));
    OpenSession(client);
    // Once a session is open the entry is removed, so slot 0 of the 32 slots is empty again and
    // the name is held only while the server waits for a client.
    const auto slots = nameTable.Read();
    ASSERT_EQ(slots.size(), 32u);
    EXPECT_FALSE(slots[0].inUse);
    EXPECT_EQ(slots[0].name, "");
    EXPECT_EQ(slots[0].port, 0);
    client.Quit();
    EXPECT_EQ(server.Join(), 0);
}

// A loopback listener of the family, as a running server keeps while it waits; not open when the
// family is missing here.
TcpSocket LoopbackListener(IpFamily family) {
    // On a failed bind or listen the socket is closed, so callers can test IsOpen() and skip a
    // family this machine lacks.
    TcpSocket listener;
    int resolverError = 0;
    if (!listener.BindListener("0", family, orra::platform::ListenScope::Loopback,
                               &resolverError) ||
        !listener.Listen(1)) {
        listener.Close();
    }
    return listener;
}

TEST_F(EndpointTest, NameThatCannotBeRegisteredFailsTheSetUp) {
    // The server that holds "Halcyra" is alive: it listens on its port.
    TcpSocket holder = LoopbackListener(IpFamily::V4);
    // The holder must really listen, because an entry whose port has no listener would be taken
    // over instead of refused.
    ASSERT_TRUE(holder.IsOpen());
    struct Case {
        const char* name;
        std::string serverName;
        int heldSlots;  // slots other servers hold, "Halcyra" in slot 3 when the name is taken
        const char* socketError;
    };
    // Each case ends in a different error text. A heldSlots of -1 marks the taken-name case, 32
    // fills every slot so the new name finds none free, and 108 characters is the long-name case.
    const Case cases[] = {
        {"already registered", "Halcyra", -1, "Socket error 10048: WSAEADDRINUSE: "},
        {"33rd name", "Halcyra", 32, "Socket error 10055: WSAENOBUFS: "},
        {"108 characters", std::string(108, 'n'), 0, "Socket error 10063: WSAENAMETOOLONG: "},
    };
    lines.Expect("Error setting up server socket");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlinking first gives each case a fresh table instead of the previous case's entries.
        SharedMemory::unlink(nameTable.name());
        if (c.heldSlots < 0) {
            nameTable.Hold(3, "Halcyra", holder.LocalPort());
        }
        for (int i = 0; i < c.heldSlots; ++i) {
            nameTable.Hold(i, "other" + std::to_string(i), 1000 + i);
        }
        // This snapshot checks that a failed set-up leaves every slot exactly as it was.
        const auto before = nameTable.Read();
        ServerThread server(session, *state, c.serverName);
        // Join gives 1 when set-up fails and 0 after a client quits normally.
        EXPECT_EQ(server.Join(), 1);
        const auto found =
            lines.Containing("[MayaMocapServer] Error setting up server socket for " +
                             c.serverName + " : " + c.socketError);
        EXPECT_EQ(found.size(), 1u);
        const auto after = nameTable.Read();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].inUse, before[i].inUse);
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_EQ(after[i].port, before[i].port);
        }
    }
}

// The table outlives a server that crashed or was killed while it waited for its client. Its
// entry is taken over once nothing listens on its port, with a line saying so; while a listener
// of either family holds the port, the name stays taken, and that listener is not connected to.
TEST_F(EndpointTest, EntryLeftByAServerThatIsGoneIsTakenOver) {
    lines.Expect("was left behind by a server that is gone");
    lines.Expect("Error setting up server socket for Halcyra : Socket error 10048: WSAEADDRINUSE");
    struct Case {
        const char* name;
        std::optional<IpFamily> listener;  // none: nothing listens on the entry's port
    };
    const Case cases[] = {
        {"nothing listens", std::nullopt},
        {"an IPv4 listener", IpFamily::V4},
        {"an IPv6 listener", IpFamily::V6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMemory::unlink(nameTable.name());
        TcpSocket live;
        // In the "nothing listens" case the entry gets a port with no listener; otherwise the live
        // listener's port replaces it.
        int port = FreePort();
        if (c.listener) {
            live = LoopbackListener(*c.listener);
            // A family without a loopback on this machine cannot hold the port, so the case is
            // skipped.
            if (!live.IsOpen()) {
                continue;  // no such loopback here
            }
            port = live.LocalPort();
        }
        ASSERT_GT(port, 0);
        nameTable.Hold(3, "Halcyra", port);
        // lines accumulates across cases, so the count before this case is the baseline for the
        // checks below.
        const std::size_t takenOver = lines.Containing("was left behind").size();

        ServerThread server(session, *state);
        if (c.listener) {
            EXPECT_EQ(server.Join(), 1);
            const auto slots = nameTable.Read();
            ASSERT_EQ(slots.size(), 32u);
            EXPECT_TRUE(slots[3].inUse);
            EXPECT_EQ(slots[3].name, "Halcyra");
            EXPECT_EQ(slots[3].port, port);
            // A zero timeout polls once. A result of 0 means no connection is waiting in the
            // listener's backlog.
            EXPECT_EQ(live.WaitReadable(std::chrono::microseconds(0)), 0) << "connected to";
            EXPECT_EQ(lines.Containing("was left behind").size(), takenOver);
            continue;
        }
        const int serverPort = server.Port();
        ASSERT_GT(serverPort, 0);
        // The stale entry in slot 3 is cleared, and the name is published again wherever the table
        // places it, with the new server's port.
        EXPECT_EQ(nameTable.WaitForPort("Halcyra"), serverPort);
        const auto slots = nameTable.Read();
        ASSERT_EQ(slots.size(), 32u);
        EXPECT_FALSE(slots[3].inUse);
        EXPECT_EQ(slots[3].port, 0);
        const auto said = lines.Containing("was left behind");
        ASSERT_EQ(said.size(), takenOver + 1);
        EXPECT_EQ(said.back(),
                  "[MayaMocapServer] The shared name \"Halcyra\" was left behind by a "
                  "server that is gone (nothing listens on its port " +
                      std::to_string(port) + "): taken over.");
        ScriptedClient client;
        ASSERT_TRUE(client.Connect(serverPort));
        OpenSession(client);
        client.Quit();
        EXPECT_EQ(server.Join(), 0);
    }
}

TEST_F(EndpointTest, NameWithAColonListensOnThatPortAndLeavesTheTableAlone) {
    const int free = FreePort();
    ASSERT_GT(free, 0);
    struct Case {
        std::string name;
        int port;  // 0: any free port
    };
    // The text after the colon is the port. "localhost:0" lets the system pick the port, and an
    // empty host part is also accepted.
    const Case cases[] = {
        {"studio:" + std::to_string(free), free},
        {"localhost:0", 0},
        {":" + std::to_string(free), free},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerThread server(session, *state, c.name);
        const int port = server.Port();
        if (c.port != 0) {
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_GT(port, 0);
        }
        ScriptedClient client;
        ASSERT_TRUE(client.Connect(port));
        // A hello with a 128-byte zero payload is answered with a 4-byte reply, which shows the
        // session works on that port.
        client.Send(CAP_CMD_HELLO, std::vector<uint8_t>(128, 0));
        client.Expect(CAP_CMD_HELLO, 4);
        client.Quit(c.name);
        EXPECT_EQ(server.Join(), 0);
        // An empty read means no table exists, so a name with a colon must never create one.
        EXPECT_TRUE(nameTable.Read().empty()) << "the table was created";
    }
}

TEST_F(EndpointTest, UnresolvablePortReportsTheResolverError) {
    // "no-such-service" is not a port number, so resolving it fails and the resolver's error is
    // expected exactly once.
    lines.Expect("getaddrinfo error:: [");
    lines.Expect("Error setting up server socket for studio:no-such-service");
    ServerThread server(session, *state, "studio:no-such-service");
    EXPECT_EQ(server.Join(), 1);
    EXPECT_EQ(lines.Containing("getaddrinfo error:: [").size(), 1u);
}

TEST_F(EndpointTest, LocalEndpointFollowsTheChosenFamily) {
    {
        TcpSocket probe;
        int resolverError = 0;
        // The probe lives in its own block, and the test is skipped where no IPv6 loopback can be
        // bound.
        if (!probe.BindListener("0", IpFamily::V6, orra::platform::ListenScope::Loopback,
                                &resolverError)) {
            GTEST_SKIP() << "this machine has no IPv6 loopback";
        }
    }
    EnvironmentOverride env("MAYA_IP_TYPE", std::string("IPV6"));
    ServerThread server(session, *state);
    const int port = nameTable.WaitForPort("Halcyra");
    ASSERT_GT(port, 0);
    TcpSocket v4;
    EXPECT_FALSE(v4.Connect("127.0.0.1", static_cast<uint16_t>(port)));
    ScriptedClient client;
    ASSERT_TRUE(client.socket().Connect("::1", static_cast<uint16_t>(port)));
    client.Quit();
    EXPECT_EQ(server.Join(), 0);
}

}  // namespace
}  // namespace capture_test
