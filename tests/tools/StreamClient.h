#pragma once
// A tracking client for the tool tests: connected to a server that one of the tools runs, retried
// while the tool starts up.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "vorlink/VorlinkInterface.h"

namespace orra::tools_test {

// A client (unicast when nonzero) connected to server from 127.0.0.1; null, with a test failure,
// when nothing answers within 20 s.
inline std::unique_ptr<VorlinkInterface> ConnectStreamClient(const std::string& server,
                                                             int unicast) {
    auto tracking = std::make_unique<VorlinkInterface>(unicast);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!tracking->Init("127.0.0.1", server.c_str(), nullptr)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "no server at " << server;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return tracking;
}

}  // namespace orra::tools_test
