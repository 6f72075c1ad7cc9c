#pragma once

#include "vorlink/ClientCore.h"

// The core for servers that stream to each client: one socket for commands and frames, and a
// keepalive every 250 ms so the server keeps streaming. Frames are accepted only from the
// server's address.
class UnicastClientCore : public ClientCore {
  public:
    explicit UnicastClientCore(const ClientCoreTimings& timings = ClientCoreTimings());
    ~UnicastClientCore() override;

    // The multicast address is ignored.
    VorlinkErrorCode Initialize(const char* localAddress, const char* serverAddress,
                                int commandPort, int dataPort,
                                const char* multicastAddress) override;
    VorlinkErrorCode Uninitialize() override;
    bool IsMulticast() const override { return false; }

  private:
    void KeepaliveLoop();

    std::thread keepaliveThread_;  // started and joined by the owner
    std::atomic<bool> stopKeepalive_{false};
};
