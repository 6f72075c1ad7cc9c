#pragma once

#include <cstdint>
#include <memory>

#include "vorlink/ClientCore.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/HostInfo.h"
#include "vorlink/VorlinkErrorCode.h"
#include "vorlink/VorlinkLog.h"

enum ConnectionType : int32_t {
    ConnectionType_Multicast = 0,
    ConnectionType_Unicast = 1,  // any other value means multicast
};

struct sVorlinkClientConnectParams {
    int32_t connectionType = ConnectionType_Multicast;
    uint16_t commandPort = 0;                // 0: 1510
    uint16_t dataPort = 0;                   // 0: 1511
    const char* serverAddress = nullptr;     // dotted IPv4
    const char* localAddress = nullptr;      // null or empty: chosen automatically
    const char* multicastAddress = nullptr;  // null or empty: 239.255.42.99
};

// The one object through which the system uses the streaming client. Owns one core and swaps
// it for one of the other kind when a connection of the other type is asked for, keeping the
// frame handler. Results are the core's.
class VorlinkClient {
  public:
    // A unicast core when unicast is nonzero, else a multicast one.
    explicit VorlinkClient(int unicast, const ClientCoreTimings& timings = ClientCoreTimings());
    ~VorlinkClient();
    VorlinkClient(const VorlinkClient&) = delete;
    VorlinkClient& operator=(const VorlinkClient&) = delete;

    VorlinkErrorCode Connect(const sVorlinkClientConnectParams& params);
    // Connect with the current core's kind and the default multicast group.
    VorlinkErrorCode ConnectTo(const char* localAddress, const char* serverAddress,
                               uint16_t commandPort, uint16_t dataPort);
    VorlinkErrorCode Disconnect();
    // The table's count, with *descriptions set; 0 and null when the request failed or no
    // table came. The table stays valid until the next call.
    int32_t RequestDataDescriptions(DataDescriptions** descriptions);
    VorlinkErrorCode GetHostInfo(HostInfo* info);
    // 10 tries of 20 ms. *response stays valid until the next answer arrives.
    VorlinkErrorCode SendRequest(const char* text, void** response, int* responseLength);
    // A null function stops delivery; once this returns the previous one is not running.
    void SetDataHandler(VorlinkFrameHandler handler, void* user);
    // The process-wide log handler (shared by every client in the process).
    static void SetLogHandler(VorlinkLogHandler handler);

    bool IsMulticast() const { return core_->IsMulticast(); }

    // A frame's latency through the current core's clock mapping; false when unknown. Never
    // locks; not while Connect may swap the core (call it from the thread that connects).
    bool MeasureLatency(const MocapFrameOfData& frame, FrameLatency* latency) const {
        return core_->MeasureLatency(frame, latency);
    }
    bool MeasureLatency(const QueuedFrame& frame, FrameLatency* latency) const {
        return core_->MeasureLatency(frame, latency);
    }

  private:
    ClientCoreTimings timings_;
    std::unique_ptr<ClientCore> core_;  // never null
};
