/*
 * Runs the client core for servers that stream to each client. Initialize opens and binds the
 * command socket, does the base class's handshake, then starts a thread that sends a keepalive
 * every keepalivePeriod. The thread sleeps on stopCondition_ under stopMutex_, so setting
 * stopKeepalive_ and notifying wakes it at once instead of after the period.
 */
#include "vorlink/UnicastClientCore.h"

#include "platform/net/ThreadControl.h"
#include "vorlink/VorlinkLog.h"

UnicastClientCore::UnicastClientCore(const ClientCoreTimings& timings) : ClientCore(timings) {}

UnicastClientCore::~UnicastClientCore() {
    if (keepaliveThread_.joinable()) {
        {
            // Setting the flag under stopMutex_ means the thread cannot check the predicate, miss
            // this notify and then sleep a whole period.
            std::lock_guard<std::mutex> lock(stopMutex_);
            stopKeepalive_ = true;
        }
        stopCondition_.notify_all();
        keepaliveThread_.join();
    }
}

VorlinkErrorCode UnicastClientCore::Initialize(const char* localAddress, const char* serverAddress,
                                               int commandPort, int dataPort,
                                               const char* /*multicastAddress*/) {
    VorlinkErrorCode prepared =
        PrepareInitialize(localAddress, serverAddress, commandPort, dataPort);
    if (prepared != VorlinkErrorCode::Ok) {
        return prepared;
    }
    bool ok = commandSocket_.Open() && commandSocket_.SetReuseAddress(true) &&
              commandSocket_.Bind(localAddress_, 0) &&
              commandSocket_.SetReceiveBufferSize(timings_.receiveBufferBytes);
    if (!ok) {
        LogSocketError();
        commandSocket_.Close();
        LogMessage(kVorlinkLogError, "[Client] Error initializing broadcast socket.");
        // A failing step skips the rest of the chain; the socket is closed and the core torn down
        // before Network is returned.
        Uninitialize();
        return VorlinkErrorCode::Network;
    }
    const VorlinkErrorCode connected = ListenAndHandshake();
    if (connected != VorlinkErrorCode::Ok) {
        return connected;
    }
    stopKeepalive_ = false;
    keepaliveThread_ = std::thread(&UnicastClientCore::KeepaliveLoop, this);
    return FinishConnecting();
}

VorlinkErrorCode UnicastClientCore::Uninitialize() {
    StopThread(stopKeepalive_, keepaliveThread_);
    StopThread(stopTiming_, timingThread_);
    return ClientCore::Uninitialize();
}

void UnicastClientCore::KeepaliveLoop() {
    orra::platform::SetCurrentThreadName("Unicast Keepalive Thread");
    VorlinkMessage keepalive;
    BuildKeepalive(keepalive);
    while (!stopKeepalive_) {
        // A failed send is only logged; the loop keeps sending.
        if (!SendToServer(keepalive)) {
            LogSocketError();
        }
        std::unique_lock<std::mutex> lock(stopMutex_);
        stopCondition_.wait_for(lock, timings_.keepalivePeriod,
                                [this] { return stopKeepalive_.load(); });
    }
    stopKeepalive_ = false;
}
