#pragma once

// A test process's own shared name table (the one capture servers publish their endpoints in),
// with readers and writers for its slots.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/EnvironmentOverride.h"
#include "platform/SharedMemory.h"

namespace orra::platform::testing {

// This test process's own shared name table, removed before and after.
class OwnNameTable {
  public:
    // area tells apart the tables of test programs that run at the same time.
    explicit OwnNameTable(const std::string& area = "capture")
        : name_("/orra_" + area + "_test_" + std::to_string(getpid())),
          env_("LUMIS_ORRA_SHM_NAME", name_) {
        SharedMemory::unlink(name_);
    }
    ~OwnNameTable() { SharedMemory::unlink(name_); }
    OwnNameTable(const OwnNameTable&) = delete;
    OwnNameTable& operator=(const OwnNameTable&) = delete;

    const std::string& name() const { return name_; }

    // The table as a client reads it: slot -> (name, port); -1 when the table is missing.
    struct Slot {
        bool inUse = false;
        std::string name;
        int port = 0;
    };
    std::vector<Slot> Read() const {
        SharedMemory table;
        if (table.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenExisting) !=
            0) {
            return {};
        }
        uint32_t mask = 0;
        std::memcpy(&mask, table.data(), 4);
        std::vector<Slot> found(32);
        for (int i = 0; i < 32; ++i) {
            const unsigned char* at = table.data() + 4 + 110 * i;
            found[i].inUse = (mask >> i) & 1u;
            found[i].name.assign(reinterpret_cast<const char*>(at),
                                 strnlen(reinterpret_cast<const char*>(at), 108));
            found[i].port = (at[108] << 8) | at[109];
        }
        return found;
    }
    // The port name is published under now, or -1.
    int PortOf(const std::string& serverName) const {
        for (const Slot& slot : Read()) {
            if (slot.inUse && slot.name == serverName) {
                return slot.port;
            }
        }
        return -1;
    }
    // Waits until name is published; its port, or -1.
    int WaitForPort(const std::string& serverName,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const int port = PortOf(serverName);
            if (port >= 0 || std::chrono::steady_clock::now() >= deadline) {
                return port;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Fills slot i by hand, as another server on the machine would.
    void Hold(int slot, const std::string& serverName, int port) {
        SharedMemory table;
        ASSERT_EQ(
            table.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenOrCreate),
            0);
        unsigned char* at = table.data() + 4 + 110 * slot;
        std::memset(at, 0, 108);
        std::memcpy(at, serverName.data(), serverName.size());
        at[108] = static_cast<unsigned char>(port >> 8);
        at[109] = static_cast<unsigned char>(port);
        uint32_t mask = 0;
        std::memcpy(&mask, table.data(), 4);
        mask |= 1u << slot;
        std::memcpy(table.data(), &mask, 4);
    }

    // Clears slot i's in-use bit, leaving its name and port behind, as a server that went does.
    void Release(int slot) {
        SharedMemory table;
        ASSERT_EQ(
            table.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenExisting),
            0);
        uint32_t mask = 0;
        std::memcpy(&mask, table.data(), 4);
        mask &= ~(1u << slot);
        std::memcpy(table.data(), &mask, 4);
    }

  private:
    std::string name_;
    EnvironmentOverride env_;
};

}  // namespace orra::platform::testing
