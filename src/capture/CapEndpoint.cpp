#include "capture/CapEndpoint.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/SharedMemory.h"
#include "platform/net/SocketError.h"

using orra::platform::IpFamily;
using orra::platform::IpFamilyFromEnvironment;
using orra::platform::ListenScope;
using orra::platform::SharedMemory;
using orra::platform::TcpSocket;

namespace {

constexpr int kFirstBacklog = 5;
constexpr int kAcceptBacklog = 1;

std::atomic<bool> gSocketLibraryStarted{false};

// Started with the loaded system, as the plug-in's module-level objects are.
struct SocketLibraryAtLoad {
    SocketLibraryAtLoad() { CapStartSocketLibrary(); }
    ~SocketLibraryAtLoad() { CapCleanupSocketLibrary(); }
} gSocketLibraryAtLoad;

uint8_t* SlotName(SharedMemory& table, int slot) {
    return table.data() + kCapNameTableSlotsOffset +
           kCapNameSlotBytes * static_cast<std::size_t>(slot);
}

uint8_t* SlotPort(SharedMemory& table, int slot) {
    return SlotName(table, slot) + kCapNameBytes;
}

// The mask is the one word other processes race on; atomic bit changes keep two servers that
// register at once from wiping each other's bit.
uint32_t* Mask(SharedMemory& table) {
    return reinterpret_cast<uint32_t*>(table.data());
}

// Another process may leave a name without its terminator; it never matches a real one.
bool SlotHolds(SharedMemory& table, int slot, const char* name, std::size_t length) {
    const char* held = reinterpret_cast<const char*>(SlotName(table, slot));
    return strnlen(held, kCapNameBytes) == length && std::memcmp(held, name, length) == 0;
}

void ReportResolverError(int code) {
    std::string line = "getaddrinfo error:: [";
    line += orra::platform::ResolverErrorText(code);
    line += "]";
    CapWriteLocalLine(CAP_SEV_ERROR, line.c_str());
}

// A server that crashed or was killed while it waited for its client left its name in the table:
// the table outlives it, and without this every later server of that name would be refused
// until the machine restarts. Its port tells: while the owner lives, its listener holds the port
// on loopback. The slot is cleared when nothing listens there any more; true then.
bool ReclaimIfLeftBehind(SharedMemory& table, int slot, const char* name) {
    const uint8_t* port = SlotPort(table, slot);
    const uint16_t number = static_cast<uint16_t>(port[0] << 8 | port[1]);
    if (orra::platform::LoopbackPortListened(number) != 0) {
        return false;
    }
    std::string line = "[MayaMocapServer] The shared name \"";
    line += name;
    line += "\" was left behind by a server that is gone (nothing listens on its port ";
    line += std::to_string(number);
    line += "): taken over.";
    CapWriteLocalLine(CAP_SEV_ERROR, line.c_str());
    SlotName(table, slot)[0] = 0;
    SlotPort(table, slot)[0] = 0;
    SlotPort(table, slot)[1] = 0;
    __atomic_fetch_and(Mask(table), ~(1u << slot), __ATOMIC_RELEASE);
    return true;
}

// Takes a slot of the shared name table for name and binds a loopback listener on a free port
// published there. table stays open while the name is registered.
int RegisterLocalEndpoint(const char* name, TcpSocket* listener, SharedMemory* table) {
    const std::size_t length = std::strlen(name);
    if (length >= kCapNameBytes) {
        errno = ENAMETOOLONG;
        return -1;
    }
    bool created = false;
    const int opened = table->open(SharedMemory::nameTableName(), SharedMemory::kNameTableSize,
                                   SharedMemory::OpenMode::OpenOrCreate, &created);
    if (opened != 0) {
        errno = opened;
        return -1;
    }
    if (created) {
        __atomic_store_n(Mask(*table), 0u, __ATOMIC_RELEASE);
    }
    const uint32_t mask = __atomic_load_n(Mask(*table), __ATOMIC_ACQUIRE);
    int chosen = -1;
    for (int slot = 0; slot < kCapNameSlots; ++slot) {
        if ((mask & (1u << slot)) != 0) {
            if (!SlotHolds(*table, slot, name, length)) {
                continue;
            }
            if (!ReclaimIfLeftBehind(*table, slot, name)) {
                table->close();
                errno = EADDRINUSE;
                return -1;
            }
        }
        SlotName(*table, slot)[0] = 0;
        if (chosen < 0) {
            chosen = slot;
        }
    }
    if (chosen < 0) {
        table->close();
        errno = ENOBUFS;
        return -1;
    }

    // Only a client on this machine has any business here: listen on loopback, never on every
    // address.
    IpFamily family = IpFamilyFromEnvironment();
    if (family == IpFamily::Any) {
        family = IpFamily::V4;
    }
    int resolverError = 0;
    const bool bound = listener->BindListener("0", family, ListenScope::Loopback, &resolverError);
    if (resolverError != 0) {
        table->close();
        ReportResolverError(resolverError);
        return -1;
    }
    const int port = bound && listener->Listen(kFirstBacklog) ? listener->LocalPort() : -1;
    if (port < 0) {
        const int error = errno;
        listener->Close();
        table->close();
        errno = error;
        return -1;
    }

    uint8_t* slotName = SlotName(*table, chosen);
    std::memset(slotName, 0, kCapNameBytes);
    std::memcpy(slotName, name, length);
    uint8_t* slotPort = SlotPort(*table, chosen);
    slotPort[0] = static_cast<uint8_t>(port >> 8);
    slotPort[1] = static_cast<uint8_t>(port);
    __atomic_fetch_or(Mask(*table), 1u << chosen, __ATOMIC_RELEASE);
    return 0;
}

}  // namespace

int CapAcceptClient(const char* name, TcpSocket* client, const CapAcceptControl& control) {
    if (!CapSocketLibraryStarted()) {
        errno = ENOTSOCK;
        return kCapAcceptFailed;
    }
    if (name == nullptr || client == nullptr) {
        errno = EINVAL;
        return kCapAcceptFailed;
    }
    TcpSocket listener;
    SharedMemory table;
    const char* colon = std::strchr(name, ':');
    const bool local = colon == nullptr;
    if (local) {
        if (RegisterLocalEndpoint(name, &listener, &table) != 0) {
            return kCapAcceptFailed;
        }
    } else {
        int resolverError = 0;
        const bool bound = listener.BindListener(colon + 1, IpFamilyFromEnvironment(),
                                                 ListenScope::AnyAddress, &resolverError);
        if (resolverError != 0) {
            ReportResolverError(resolverError);
            return kCapAcceptFailed;
        }
        if (!bound || !listener.Listen(kFirstBacklog)) {
            return kCapAcceptFailed;
        }
    }
    // Every way out from here removes the name again (a local endpoint) and closes the listener.
    auto leave = [&](int result) {
        const int error = errno;
        if (local) {
            CapRemoveName(name);
            table.close();
        }
        listener.Close();
        errno = error;
        return result;
    };

    if (!listener.Listen(kAcceptBacklog)) {
        return leave(kCapAcceptFailed);
    }
    if (control.onListening) {
        control.onListening(listener.LocalPort());
    }
    const std::chrono::microseconds step =
        control.waitStep.count() > 0 && control.waitStep <= std::chrono::seconds(1)
            ? control.waitStep
            : std::chrono::microseconds(std::chrono::seconds(1));
    for (;;) {
        if (control.stopRequested && control.stopRequested()) {
            return leave(kCapAcceptStopped);
        }
        const int ready = listener.WaitReadable(step);
        if (ready < 0) {
            return leave(kCapAcceptFailed);
        }
        if (ready > 0) {
            break;
        }
    }
    if (!listener.Accept(client)) {
        return leave(kCapAcceptFailed);
    }
    // Each small reply must leave at once, and a client that stops reading must not hold the
    // thread in a send.
    client->SetNoDelay(true);
    client->SetSendTimeout(control.sendTimeout);
    return leave(0);
}

void CapRemoveName(const char* name) {
    if (name == nullptr) {
        return;
    }
    SharedMemory table;
    if (table.open(SharedMemory::nameTableName(), SharedMemory::kNameTableSize,
                   SharedMemory::OpenMode::OpenExisting) != 0) {
        return;
    }
    const std::size_t length = std::strlen(name);
    const uint32_t mask = __atomic_load_n(Mask(table), __ATOMIC_ACQUIRE);
    for (int slot = 0; slot < kCapNameSlots; ++slot) {
        if ((mask & (1u << slot)) != 0 && SlotHolds(table, slot, name, length)) {
            SlotName(table, slot)[0] = 0;
            SlotPort(table, slot)[0] = 0;
            SlotPort(table, slot)[1] = 0;
            __atomic_fetch_and(Mask(table), ~(1u << slot), __ATOMIC_RELEASE);
            break;
        }
    }
}

bool CapStartSocketLibrary() {
    int error = 0;
    const bool started = orra::platform::StartSocketLibrary(&error);
    gSocketLibraryStarted.store(started);
    return started;
}

void CapCleanupSocketLibrary() {
    if (gSocketLibraryStarted.exchange(false)) {
        orra::platform::CleanupSocketLibrary();
    }
}

bool CapSocketLibraryStarted() {
    return gSocketLibraryStarted.load();
}
