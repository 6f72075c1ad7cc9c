#pragma once

// The capture server's endpoint: where the host's device client finds and reaches it.
//
// A name with a colon names a TCP port: the text after the first colon is the port ("0" any
// free port), listened on at every local address; the shared name table is left alone. Any other
// name is a local endpoint: the server listens on a free port of the loopback address only
// (127.0.0.1, or ::1 when MAYA_IP_TYPE selects IPv6) and publishes that port under the name in
// the shared name table, where a client on the same machine looks it up and connects to the
// loopback address of the same family. The name stays in the table from registration until the
// accept returns, on every way out. A name whose entry outlived its server (nothing listens on
// its port on loopback any more) is taken over, with a line on the local report line.
//
// Shared name table (named shared memory, SharedMemory::nameTableName(), 3740 bytes, mode 0600;
// no lock, shared with other processes):
//   offset 0            uint32 in-use mask (host order): bit i set while slot i holds a name
//   4 + 110 i           108 bytes: slot i's name, zero-terminated (i = 0..31)
//   4 + 110 i + 108     uint16: slot i's TCP port, network order
//   3524                216 bytes reserved
// A writer fills the slot before it sets the slot's bit.

#include <chrono>
#include <cstddef>
#include <functional>

#include "capture/CapProtocol.h"
#include "platform/net/TcpSocket.h"

constexpr int kCapNameSlots = 32;
constexpr std::size_t kCapNameSlotBytes = 110;
constexpr std::size_t kCapNameBytes = 108;  // names of up to 107 characters
constexpr std::size_t kCapNameTableSlotsOffset = 4;

// CapAcceptClient results.
constexpr int kCapAcceptFailed = -1;   // errno holds the failing step's error
constexpr int kCapAcceptStopped = -2;  // the stop was raised before a client came

struct CapAcceptControl {
    // Polled between waits for the client; raised, the wait ends with kCapAcceptStopped.
    std::function<bool()> stopRequested;
    // Longest single wait for the client (the stop is seen within it).
    std::chrono::microseconds waitStep = std::chrono::seconds(1);
    // Called once the endpoint listens, with its port, before the wait for the client.
    std::function<void(int port)> onListening;
    // How long one send to the client may make no progress before the connection is given up.
    std::chrono::microseconds sendTimeout = std::chrono::seconds(5);
};

// Opens the endpoint for name, waits for one client and closes the listening socket. Returns 0
// with *client connected (send coalescing off), kCapAcceptFailed, or kCapAcceptStopped. Fails
// when the socket library was not started, the name is taken by a server that still listens
// (or whose port cannot be checked), is longer than 107 characters or the table has no free slot
// (errno EADDRINUSE, ENAMETOOLONG, ENOBUFS), on a resolver failure (after writing "getaddrinfo
// error:: [text]" to the local report line), or when no address binds or a listen or the accept
// fails. Capture-server thread.
int CapAcceptClient(const char* name, orra::platform::TcpSocket* client,
                    const CapAcceptControl& control = {});

// Removes name from the shared name table: its slot's first name byte and port become 0 and its
// bit is cleared. Nothing happens when the table or the name is not there.
void CapRemoveName(const char* name);

// The socket library, started when the system loads and cleaned up when it unloads (this
// platform needs neither; the flag keeps the order of use honest). Main thread.
bool CapStartSocketLibrary();
void CapCleanupSocketLibrary();
bool CapSocketLibraryStarted();
