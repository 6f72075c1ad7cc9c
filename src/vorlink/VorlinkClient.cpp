/*
 * Fronts one replaceable client core. MakeCore builds a unicast or multicast core. Connect
 * compares the requested type with the current core's kind. On a mismatch it builds the other
 * kind, moves the frame handler over, shuts the old core down and replaces it, then initializes
 * whichever core is current. ConnectTo reuses the current kind, so it never causes a swap; every
 * other call forwards to the current core.
 */
#include "vorlink/VorlinkClient.h"

#include "vorlink/UnicastClientCore.h"

namespace {

std::unique_ptr<ClientCore> MakeCore(bool unicast, const ClientCoreTimings& timings) {
    if (unicast) {
        return std::make_unique<UnicastClientCore>(timings);
    }
    return std::make_unique<ClientCore>(timings);
}

}  // namespace

VorlinkClient::VorlinkClient(int unicast, const ClientCoreTimings& timings)
    : timings_(timings), core_(MakeCore(unicast != 0, timings)) {}

VorlinkClient::~VorlinkClient() = default;

VorlinkErrorCode VorlinkClient::Connect(const sVorlinkClientConnectParams& params) {
    const bool wantUnicast = params.connectionType == ConnectionType_Unicast;
    // The kinds differ exactly when these two are equal. Asking for unicast (true) on a multicast
    // core (true) swaps, and so does asking for multicast (false) on a unicast core (false).
    if (wantUnicast == core_->IsMulticast()) {
        LogMessage(kVorlinkLogInfo,
                   "VorlinkClient::Connect: Switching client to %s based on "
                   "sVorlinkClientConnectParams::connectionType.",
                   wantUnicast ? "unicast" : "multicast");
        std::unique_ptr<ClientCore> replacement = MakeCore(wantUnicast, timings_);
        VorlinkFrameHandler handler = nullptr;
        void* user = nullptr;
        // The handler is read before anything is cleared, so the replacement delivers to the same
        // function and user pointer.
        core_->GetFrameHandler(&handler, &user);
        replacement->SetFrameHandler(handler, user);
        // The old core stops delivering before the new one can start.
        core_->SetFrameHandler(nullptr, nullptr);
        // The old core is shut down while still owned here; the move below then destroys it.
        core_->Uninitialize();
        core_ = std::move(replacement);
    }
    return core_->Initialize(params.localAddress, params.serverAddress, params.commandPort,
                             params.dataPort, params.multicastAddress);
}

VorlinkErrorCode VorlinkClient::ConnectTo(const char* localAddress, const char* serverAddress,
                                          uint16_t commandPort, uint16_t dataPort) {
    sVorlinkClientConnectParams params;
    // Taking the type from the current core makes Connect find no mismatch, so the core is kept.
    params.connectionType =
        core_->IsMulticast() ? ConnectionType_Multicast : ConnectionType_Unicast;
    params.localAddress = localAddress;
    params.serverAddress = serverAddress;
    params.commandPort = commandPort;
    params.dataPort = dataPort;
    params.multicastAddress = nullptr;
    return Connect(params);
}

VorlinkErrorCode VorlinkClient::Disconnect() {
    return core_->Uninitialize();
}

int32_t VorlinkClient::RequestDataDescriptions(DataDescriptions** descriptions) {
    DataDescriptions* table = nullptr;
    VorlinkErrorCode result = core_->RequestModelDefinitions(&table);
    // A failed request and a missing table both give 0 and a null *descriptions.
    if (result != VorlinkErrorCode::Ok || table == nullptr) {
        if (descriptions != nullptr) {
            *descriptions = nullptr;
        }
        return 0;
    }
    if (descriptions != nullptr) {
        *descriptions = table;
    }
    return table->count;
}

VorlinkErrorCode VorlinkClient::GetHostInfo(HostInfo* info) {
    return core_->GetHostInfo(info);
}

VorlinkErrorCode VorlinkClient::SendRequest(const char* text, void** response,
                                            int* responseLength) {
    constexpr int kTries = 10;
    constexpr int kTryTimeoutMs = 20;
    return core_->SendRequest(text, kTries, kTryTimeoutMs, response, responseLength, false);
}

void VorlinkClient::SetDataHandler(VorlinkFrameHandler handler, void* user) {
    core_->SetFrameHandler(handler, user);
}

void VorlinkClient::SetLogHandler(VorlinkLogHandler handler) {
    SetVorlinkLogHandler(handler);
}
