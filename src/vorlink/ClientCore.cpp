/*
 * Connects a client to a server over UDP and keeps three worker threads: a command socket carries
 * requests, answers and the handshake, and a data socket joined to a multicast group carries
 * frames. Initialize resolves the addresses, binds the command socket, starts the listen thread
 * and handshakes, then opens the data socket and starts the read-data and timing threads, in that
 * order. A caller waiting for an answer arms a rendezvous under responseMutex_, sends, and sleeps
 * until the listen thread copies the matching datagram into responseCopy_. hostMutex_ guards the
 * server's address and host information, which every thread reads. stopMutex_ with stopCondition_
 * wakes the loops on stop, and Uninitialize or the destructor joins them before closing the
 * sockets.
 */
#include "vorlink/ClientCore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/NetworkInterfaces.h"
#include "platform/net/SocketError.h"
#include "platform/net/ThreadControl.h"
#include "vorlink/UnpackFrame.h"
#include "vorlink/VorlinkLog.h"

namespace net = orra::platform;

namespace {

// Until the server has told its protocol version, nothing can be unpacked.
void LogVersionNotEstablished(const char* what) {
    LogMessage(kVorlinkLogWarning,
               "[Client] Error unpacking %s.  Server version not established.\n", what);
}

// PrepareInitialize uses these when the caller passes a port of zero or less.
constexpr uint16_t kDefaultCommandPort = 1510;
constexpr uint16_t kDefaultDataPort = 1511;
// Used when Initialize gets a null or empty group; the constructor also starts from it.
constexpr char kDefaultMulticastGroup[] = "239.255.42.99";
// Handshake sends the hello at most this many times, each followed by a wait of handshakeWait.
constexpr int kHandshakeAttempts = 3;
// RequestModelDefinitions sends its request at most this many times, each followed by a wait of
// modelDefWait.
constexpr int kModelDefinitionAttempts = 3;
// Cap on the addresses taken from the host name when no local address is given.
constexpr size_t kMaxHostAddresses = 10;
// Marks the server or group address as not yet known, or not parsed.
constexpr uint32_t kUnknownAddress = 0xffffffffu;

// Steady clock in nanoseconds, so the constructor's counterFrequency_ of 1000000000 matches it;
// being monotonic, it does not jump when the wall clock is set. Every receive stamp and echo stamp
// comes from here.
uint64_t CounterNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// 16 bytes hold the longest dotted address, 15 characters, plus its NUL. Used as a temporary
// inside a log call, the text lives to the end of that call.
struct Dotted {
    explicit Dotted(uint32_t address) { net::FormatIpv4(address, text, sizeof text); }
    char text[16];
};

// Copies the four bytes unchanged, the same layout that ListenLoop's memcpy(hostIP, &from, 4)
// stores. A round trip therefore gives back the socket's address, and comparisons with received
// addresses need no byte swapping.
uint32_t AddressOf(const uint8_t bytes[4]) {
    uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

}  // namespace

// The () after each new[] zero-fills the buffers. The frequency matches CounterNow's nanosecond
// ticks.
ClientCore::ClientCore(const ClientCoreTimings& timings)
    : timings_(timings),
      dataReceive_(new uint8_t[kMessageBufferBytes]()),
      commandReceive_(new uint8_t[kMessageBufferBytes]()),
      responseCopy_(new uint8_t[kMessageBufferBytes]()),
      dataFrame_(new MocapFrameOfData()),
      commandFrame_(new MocapFrameOfData()),
      counterFrequency_(1000000000ull) {
    // Zero marks a free echo slot; TakeEchoAnswer never matches a zero stamp.
    for (std::atomic<uint64_t>& sent : echoesSent_) {
        sent.store(0);
    }
    // Loopback serves only until PrepareInitialize chooses the real interface. The server stays
    // unknown until Initialize parses it.
    net::ParseIpv4("127.0.0.1", &localAddress_);
    net::ParseIpv4(kDefaultMulticastGroup, &multicastGroup_);
    serverCommandAddress_ = kUnknownAddress;
}

ClientCore::~ClientCore() {
    // The derived core has stopped its own threads in its destructor; this stops the rest.
    StopThreadsAndSockets();
}

// Reports the error the platform last recorded, so it is called straight after the failing socket
// call, before another one can replace it.
void ClientCore::LogSocketError() {
    net::SocketError error = net::LastSocketError();
    LogMessage(kVorlinkLogError, "Socket error %d: %s", error.code, error.text.c_str());
}

// A kernel that caps the buffer (Linux's default net.core.rmem_max is 212992 bytes) still
// receives; it only keeps fewer frames through a stall. That is worth a warning with the remedy,
// not an error.
void ClientCore::ReportReceiveBuffer(net::UdpSocket& socket, const char* label) {
    int granted = 0;
    // A failed query stays silent; only a granted size that differs from the requested one is
    // reported.
    if (socket.GetReceiveBufferSize(&granted) && granted != timings_.receiveBufferBytes) {
        LogMessage(kVorlinkLogWarning,
                   "%s %d (asked for %d; raise net.core.rmem_max to let the kernel grant it)",
                   label, granted, timings_.receiveBufferBytes);
    }
}

void ClientCore::CloseSocket(net::UdpSocket& socket) {
    // Sockets that are already closed are skipped, so the repeated closes in
    // StopThreadsAndSockets, from Uninitialize and then from the destructor, log nothing.
    if (socket.IsOpen() && !socket.Close()) {
        LogSocketError();
    }
}

uint32_t ClientCore::HostIpAddress() {
    // Read under hostMutex_ because the listen thread rewrites hostInfo_ when server information
    // arrives.
    std::lock_guard<std::mutex> lock(hostMutex_);
    return AddressOf(hostInfo_.hostIP);
}

void ClientCore::ProtocolVersion(uint8_t version[4]) {
    // A first byte of zero means the server has not yet told its version; HandleFrameOfData and
    // the model-definition case check for it.
    std::lock_guard<std::mutex> lock(hostMutex_);
    std::memcpy(version, hostInfo_.protocolVersion, 4);
}

bool ClientCore::SendToServer(const VorlinkMessage& message) {
    uint32_t address;
    uint16_t port;
    {
        // Address and port are read together under the lock and the send happens outside it, so a
        // slow send never holds up the listen thread when it updates them. Success means SendTo
        // returned a count of zero or more.
        std::lock_guard<std::mutex> lock(hostMutex_);
        address = serverCommandAddress_;
        port = serverCommandPort_;
    }
    return commandSocket_.SendTo(message.data(), message.size(), address, port) >= 0;
}

// Takes a copy: the handler is never called with hostMutex_ held.
void ClientCore::LogHostInformation(const HostInfo& h) {
    LogMessage(kVorlinkLogInfo,
               "[Client] Host information received. (HostApp: %s  HostVer: %d.%d.%d.%d  HostIP: "
               "%d.%d.%d.%d (%s)",
               h.hostApp, h.hostVersion[0], h.hostVersion[1], h.hostVersion[2], h.hostVersion[3],
               h.hostIP[0], h.hostIP[1], h.hostIP[2], h.hostIP[3], h.hostName);
}

VorlinkErrorCode ClientCore::PrepareInitialize(const char* localAddress, const char* serverAddress,
                                               int commandPort, int dataPort) {
    // A second call changes nothing and reports InvalidState.
    if (initialized_) {
        LogMessage(kVorlinkLogWarning, "[Client] Already initialized.");
        return VorlinkErrorCode::InvalidState;
    }
    // The library is started once per connection. The flag lets StopThreadsAndSockets clean it up
    // exactly once.
    if (!socketLibraryStarted_) {
        int error = 0;
        if (!net::StartSocketLibrary(&error)) {
            LogMessage(kVorlinkLogError, "[Client] InitializeSockets failed (error: %d)\n", error);
            // Each failure below calls Uninitialize, which stops any threads, closes sockets and
            // cleans up the library, so the next Initialize starts from scratch.
            Uninitialize();
            return VorlinkErrorCode::Network;
        }
        socketLibraryStarted_ = true;
    }
    commandPort_ = commandPort >= 1 ? static_cast<uint16_t>(commandPort) : kDefaultCommandPort;
    dataPort_ = dataPort > 0 ? static_cast<uint16_t>(dataPort) : kDefaultDataPort;

    // An explicit local address must parse. Without one, the interface is chosen automatically: by
    // the route to the server when IsMulticast() holds, otherwise by the first address of the host
    // name.
    if (localAddress != nullptr && localAddress[0] != '\0') {
        if (!net::ParseIpv4(localAddress, &localAddress_)) {
            LogMessage(kVorlinkLogError, "[Client] Unable to find NIC Card Address \"%s\"",
                       localAddress);
            Uninitialize();
            return VorlinkErrorCode::Network;
        }
        LogMessage(kVorlinkLogInfo, "[Client] Initializing using my address: %s",
                   Dotted(localAddress_).text);
    } else {
        bool chosen = IsMulticast() ? ChooseLocalInterfaceMulticast()
                                    : ChooseLocalInterfaceFromHostName(
                                          "[Client] Unable to find local NIC cards.",
                                          "[Client] Init detected more than 1 NIC "
                                          "card.  Using First.",
                                          kVorlinkLogWarning);
        if (!chosen) {
            Uninitialize();
            return VorlinkErrorCode::Network;
        }
        LogMessage(kVorlinkLogInfo, "[Client] Initializing using ethernet address: %s",
                   Dotted(localAddress_).text);
    }

    uint32_t server = 0;
    // The server must parse even though Initialize may already have stored it. A null pointer is
    // logged as empty text.
    if (serverAddress == nullptr || !net::ParseIpv4(serverAddress, &server)) {
        LogMessage(kVorlinkLogError, "[Client] Unable to convert \"%s\" to IP Address for Host",
                   serverAddress != nullptr ? serverAddress : "");
        Uninitialize();
        return VorlinkErrorCode::Network;
    }
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        serverCommandAddress_ = server;
        serverCommandPort_ = commandPort_;
        hostInfo_ = HostInfo();
        std::memcpy(hostInfo_.hostIP, &server, 4);
    }
    {
        // Without this reset, DrainLateTextAnswers would wait for answers that the previous
        // connection still owed.
        std::lock_guard<std::mutex> lock(responseMutex_);
        textRequestsSent_ = 0;
        textAnswersReceived_ = 0;
    }
    dataFrame_->Clear();
    commandFrame_->Clear();
    // A new connection: the last server's clock says nothing about this one's.
    clockMapping_.Reset(0);
    // Clearing the slots keeps answers to a previous connection's echoes from being taken as
    // samples.
    for (std::atomic<uint64_t>& sent : echoesSent_) {
        sent.store(0);
    }
    return VorlinkErrorCode::Ok;
}

bool ClientCore::ChooseLocalInterfaceMulticast() {
    // Initialize stored the server before this runs. The adapter whose index the system names as
    // the best route to it supplies the first IPv4 address. If the listing fails or no adapter
    // matches, the host-name choice decides.
    uint32_t server = kUnknownAddress;
    std::vector<net::NetworkAdapter> adapters;
    unsigned best = 0;
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        server = serverCommandAddress_;
    }
    if (net::ListAdapters(&adapters) && net::BestInterfaceIndex(server, &best)) {
        for (const net::NetworkAdapter& adapter : adapters) {
            if (adapter.index == best) {
                localAddress_ = adapter.firstIpv4;
                return true;
            }
        }
    }
    return ChooseLocalInterfaceFromHostName(
        "[Client] Unable to find local network interface.",
        "[Client] Detected more than one local network interface. Defaulting to first.",
        kVorlinkLogWarning);
}

// The caller picks the texts and the log level. Only up to kMaxHostAddresses addresses are looked
// at, and the first one wins.
bool ClientCore::ChooseLocalInterfaceFromHostName(const char* emptyListText, const char* manyText,
                                                  int manyLevel) {
    std::vector<uint32_t> addresses;
    if (net::HostAddresses(&addresses, kMaxHostAddresses) != net::HostAddressResult::Ok) {
        LogMessage(kVorlinkLogError, "[Client] Unable to find local system.");
        return false;
    }
    if (addresses.empty()) {
        LogMessage(kVorlinkLogError, "%s", emptyListText);
        return false;
    }
    if (addresses.size() > 1) {
        LogMessage(manyLevel, "%s", manyText);
    }
    localAddress_ = addresses.front();
    return true;
}

VorlinkErrorCode ClientCore::Initialize(const char* localAddress, const char* serverAddress,
                                        int commandPort, int dataPort,
                                        const char* multicastAddress) {
    // The group is needed before the interface is chosen; it is converted without checking,
    // as the server's group is whatever the operator typed.
    if (!initialized_) {
        // Skipped when already initialized, so a repeated call leaves the running connection's
        // group and server alone before PrepareInitialize refuses it.
        const char* group = multicastAddress != nullptr && multicastAddress[0] != '\0'
                                ? multicastAddress
                                : kDefaultMulticastGroup;
        if (!net::ParseIpv4(group, &multicastGroup_)) {
            multicastGroup_ = kUnknownAddress;
        }
        // The server is stored this early because ChooseLocalInterfaceMulticast routes toward it.
        // An unparsable one is left for PrepareInitialize to reject.
        uint32_t server = kUnknownAddress;
        if (serverAddress != nullptr && net::ParseIpv4(serverAddress, &server)) {
            std::lock_guard<std::mutex> lock(hostMutex_);
            serverCommandAddress_ = server;
        }
    }
    VorlinkErrorCode prepared =
        PrepareInitialize(localAddress, serverAddress, commandPort, dataPort);
    if (prepared != VorlinkErrorCode::Ok) {
        return prepared;
    }

    LogMessage(kVorlinkLogInfo, "[Client] Initializing command listener.");
    // Reuse and bind must succeed. A refused send-buffer size is only logged, but broadcast must
    // be enabled or set-up fails.
    bool ok = commandSocket_.Open() && commandSocket_.SetReuseAddress(true) &&
              commandSocket_.Bind(localAddress_, localCommandPort_);
    if (ok && !commandSocket_.SetSendBufferSize(kSocketBufferBytes)) {
        LogSocketError();
    }
    ok = ok && commandSocket_.SetBroadcast(true);
    if (!ok) {
        LogSocketError();
        commandSocket_.Close();
        LogMessage(kVorlinkLogError, "[Client] Error initializing broadcast socket.");
        Uninitialize();
        return VorlinkErrorCode::Network;
    }
    // The result is not checked here; ListenAndHandshake reports the size the kernel granted.
    commandSocket_.SetReceiveBufferSize(timings_.receiveBufferBytes);
    // The listen thread needs the bound socket, so it starts only now. On failure
    // ListenAndHandshake has already uninitialized.
    const VorlinkErrorCode connected = ListenAndHandshake();
    if (connected != VorlinkErrorCode::Ok) {
        return connected;
    }

    LogMessage(kVorlinkLogInfo, "[Client] Initializing data listener.");
    CloseSocket(dataSocket_);
    // A socket bound to a unicast address does not see multicast datagrams here: bind to the
    // group on the data port (shared with other listeners) and join it on our interface.
    bool dataOk =
        dataSocket_.Open() && dataSocket_.SetReuseAddress(true) &&
        dataSocket_.Bind(multicastGroup_, dataPort_) &&
        dataSocket_.JoinMulticastGroup(multicastGroup_, localAddress_) &&
        dataSocket_.SetReceiveBufferSize(timings_.receiveBufferBytes) &&
        dataSocket_.SetReceiveTimeout(std::max(timings_.dataWait, std::chrono::milliseconds(1)));
    // A data socket that fails does not fail the connection: the command channel still works, and
    // dataSocketReady_ false makes ReadDataLoop idle.
    if (dataOk) {
        ReportReceiveBuffer(dataSocket_, "[HELPER] ReceiveBuffer size =");
    } else {
        LogSocketError();
        LogMessage(kVorlinkLogError, "[Client] Unable to initialize multicast socket reader.");
        dataSocket_.Close();
    }
    dataSocketReady_ = dataOk;
    dataFrame_->Clear();
    std::memset(dataReceive_.get(), 0, kMessageBufferBytes);
    // Cleared before the thread starts so it does not leave at once. The thread starts whether or
    // not the data socket opened.
    stopReadData_ = false;
    readDataThread_ = std::thread(&ClientCore::ReadDataLoop, this);
    return FinishConnecting();
}

VorlinkErrorCode ClientCore::FinishConnecting() {
    // The timing thread starts only after the handshake, so echoes go to a known server and the
    // version check in TimingLoop sees a real version. initialized_ is set last.
    StartTimingThread();
    LogMessage(kVorlinkLogInfo, "[Client] Connected.");
    initialized_ = true;
    return VorlinkErrorCode::Ok;
}

void ClientCore::StartListenThread() {
    // Cleared before the start; the loop also clears it on leaving.
    stopListen_ = false;
    listenThread_ = std::thread(&ClientCore::ListenLoop, this);
}

void ClientCore::StartTimingThread() {
    stopTiming_ = false;
    timingThread_ = std::thread(&ClientCore::TimingLoop, this);
}

bool ClientCore::Handshake() {
    VorlinkMessage hello;
    // The hello is built once. Each attempt arms the rendezvous before sending, so even an
    // immediate answer is kept. A failed send ends the handshake at once without retry. Success
    // needs hostPresent, which the listen thread sets before it signals. The total wait is at most
    // three times handshakeWait.
    BuildHello(hello);
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        ArmRendezvous(AnswerKind::ServerInfo);
        if (!SendToServer(hello)) {
            LogSocketError();
            return false;
        }
        if (WaitForAnswer(timings_.handshakeWait)) {
            std::lock_guard<std::mutex> lock(hostMutex_);
            if (hostInfo_.hostPresent) {
                return true;
            }
        }
    }
    return false;
}

VorlinkErrorCode ClientCore::Uninitialize() {
    // Everything is stopped even when the core was never initialized. The InvalidState result that
    // FinishUninitialize then gives is ignored by the error paths that call this for clean-up.
    StopThreadsAndSockets();
    return FinishUninitialize();
}

VorlinkErrorCode ClientCore::ListenAndHandshake() {
    // The listen thread gets settle time to reach its receive before the hello goes out.
    ReportReceiveBuffer(commandSocket_, "[Client] Receive Buffer Size:");
    StartListenThread();
    std::this_thread::sleep_for(timings_.settle);
    if (!Handshake()) {
        LogMessage(kVorlinkLogError, "[Client] Timed out while connecting to server.");
        Uninitialize();
        return VorlinkErrorCode::Network;
    }
    return VorlinkErrorCode::Ok;
}

// A thread that was never started, or was already joined, is left alone with its flag untouched.
void ClientCore::StopThread(std::atomic<bool>& flag, std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    {
        // Setting the flag under stopMutex_ means a loop that has just checked its predicate
        // cannot start waiting and miss the notify. The listen loop does not wait on the
        // condition; it sees the flag within listenWait.
        std::lock_guard<std::mutex> lock(stopMutex_);
        flag = true;
    }
    stopCondition_.notify_all();
    thread.join();
}

void ClientCore::StopThreadsAndSockets() {
    // The listen thread is stopped before the lookup is joined because only it starts lookups. The
    // lookup has no stop flag, so the join waits for the reverse lookup to finish. Sockets close
    // only after every thread using them has been joined.
    StopThread(stopReadData_, readDataThread_);
    StopThread(stopListen_, listenThread_);
    if (lookupThread_.joinable()) {
        lookupThread_.join();
    }
    StopThread(stopTiming_, timingThread_);
    dataSocketReady_ = false;
    CloseSocket(commandSocket_);
    CloseSocket(dataSocket_);
    if (socketLibraryStarted_) {
        net::CleanupSocketLibrary();
        socketLibraryStarted_ = false;
    }
}

VorlinkErrorCode ClientCore::FinishUninitialize() {
    if (!initialized_) {
        return VorlinkErrorCode::InvalidState;
    }
    initialized_ = false;
    return VorlinkErrorCode::Ok;
}

void ClientCore::ArmRendezvous(AnswerKind kind) {
    // Must be called before the request is sent, because SignalRendezvous keeps an answer only
    // while waiting_ is set.
    std::lock_guard<std::mutex> lock(responseMutex_);
    expected_ = kind;
    waiting_ = true;
    received_ = false;
}

bool ClientCore::WaitForAnswer(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(responseMutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate absorbs spurious wake-ups, and the fixed deadline keeps repeated wake-ups from
    // stretching the wait. On success SignalRendezvous has already cleared waiting_, so
    // responseCopy_ stays unchanged until the next ArmRendezvous.
    responseCondition_.wait_until(lock, deadline, [this] { return received_.load(); });
    if (!received_) {
        waiting_ = false;  // a late answer must not overwrite the copy behind our back
        return false;
    }
    return true;
}

void ClientCore::SignalRendezvous(size_t received, uint16_t id) {
    {
        std::lock_guard<std::mutex> lock(responseMutex_);
        AnswerKind kind;
        // Every text answer is counted, awaited or not, so that DrainLateTextAnswers can tell when
        // earlier requests have been answered.
        if (id == VLK_SERVERINFO) {
            kind = AnswerKind::ServerInfo;
        } else if (id == VLK_RESPONSE || id == VLK_UNRECOGNIZED_REQUEST) {
            kind = AnswerKind::Text;
            ++textAnswersReceived_;
        } else if (id == VLK_MODELDEF) {
            kind = AnswerKind::ModelDefinitions;
        } else {
            return;  // no request asks for anything else (frames on the command channel)
        }
        // A waiter takes only what it asked for: a late table or server information is not
        // the answer to a text request.
        if (waiting_ && expected_ == kind) {
            // Copies from commandReceive_, which is filled only by the listen thread that calls
            // this, so the datagram cannot change during the copy.
            std::memcpy(responseCopy_.get(), commandReceive_.get(), received);
            responseLength_ = received;
            waiting_ = false;
            received_ = true;
        }
    }
    // The notify also wakes DrainLateTextAnswers, which waits on the same condition.
    responseCondition_.notify_all();
}

// A request that timed out may still be answered later. Such an answer would match the next text
// waiter and be taken as its answer. Before a new request, this waits up to staleAnswerWait for
// those answers to arrive while nobody waits for them, and then writes off the rest. Example: 5
// sent and 3 received; if no more arrive in time, 2 are logged and the received count is set to 5.
void ClientCore::DrainLateTextAnswers() {
    uint64_t missing = 0;
    {
        std::unique_lock<std::mutex> lock(responseMutex_);
        if (textAnswersReceived_ < textRequestsSent_) {
            responseCondition_.wait_for(lock, timings_.staleAnswerWait, [this] {
                return textAnswersReceived_ >= textRequestsSent_;
            });
        }
        if (textAnswersReceived_ < textRequestsSent_) {
            missing = textRequestsSent_ - textAnswersReceived_;
        }
        textAnswersReceived_ = textRequestsSent_;
    }
    if (missing > 0) {
        LogMessage(kVorlinkLogDebug, "[Client] %llu earlier answers did not come; written off.",
                   static_cast<unsigned long long>(missing));
    }
}

// Every failure path sets the outputs to null or zero. On Ok, *response points into responseCopy_
// after the header and stays valid only until the next request arms the rendezvous.
VorlinkErrorCode ClientCore::SendRequest(const char* text, int tries, int timeoutMs,
                                         void** response, int* responseLength, bool quiet) {
    if (responseLength != nullptr) {
        *responseLength = 0;
    }
    if (text == nullptr) {
        text = "";
    }
    if (!quiet) {
        LogMessage(kVorlinkLogDebug, "[Client] Requesting: %s", text);
    }
    if (!BuildRequest(commandMessage_, text)) {
        LogMessage(kVorlinkLogError, "[Client] Request text too long.");
        if (response != nullptr) {
            *response = nullptr;
        }
        return VorlinkErrorCode::Internal;
    }
    // Zero or negative tries fail without sending anything.
    if (tries <= 0) {
        if (response != nullptr) {
            *response = nullptr;
        }
        return VorlinkErrorCode::Network;
    }
    DrainLateTextAnswers();
    for (;;) {
        ArmRendezvous(AnswerKind::Text);
        // Only a request that actually went out is counted as owed an answer. A failed send still
        // waits the full time-out before the next try.
        if (SendToServer(commandMessage_)) {
            std::lock_guard<std::mutex> lock(responseMutex_);
            ++textRequestsSent_;
        } else {
            LogSocketError();
        }
        if (WaitForAnswer(std::chrono::milliseconds(timeoutMs))) {
            break;
        }
        if (--tries == 0) {
            if (response != nullptr) {
                *response = nullptr;
            }
            return VorlinkErrorCode::Network;
        }
    }
    uint16_t id = 0;
    uint16_t bytes = 0;
    // The result is not checked: if the header cannot be read, id stays 0 and the call ends as
    // Internal.
    ReadMessageHeader(responseCopy_.get(), responseLength_, &id, &bytes);
    if (id == VLK_RESPONSE) {
        if (response != nullptr) {
            *response = responseCopy_.get() + kMessageHeaderBytes;
        }
        if (responseLength != nullptr) {
            *responseLength = bytes;
        }
        return VorlinkErrorCode::Ok;
    }
    if (response != nullptr) {
        *response = nullptr;
    }
    if (id == VLK_UNRECOGNIZED_REQUEST) {
        if (!quiet) {
            LogMessage(kVorlinkLogDebug, "[Client] Server returned VLK_UNRECOGNIZED_REQUEST.");
        }
        return VorlinkErrorCode::UnrecognizedRequest;
    }
    if (!quiet) {
        LogMessage(kVorlinkLogDebug, "[Client] internal error processing request.");
    }
    return VorlinkErrorCode::Internal;
}

VorlinkErrorCode ClientCore::RequestModelDefinitions(DataDescriptions** descriptions) {
    // The listen thread stores the unpacked table in latestDescriptions_ before it signals. A
    // matching answer moves that table into handedOutDescriptions_, freeing the one handed out
    // before. The returned pointer therefore lasts until the next successful request. A failed
    // send is logged and the wait still runs.
    BuildModelDefinitionRequest(commandMessage_);
    for (int attempt = 0; attempt < kModelDefinitionAttempts; ++attempt) {
        ArmRendezvous(AnswerKind::ModelDefinitions);
        if (!SendToServer(commandMessage_)) {
            LogSocketError();
        }
        if (!WaitForAnswer(timings_.modelDefWait)) {
            continue;
        }
        std::lock_guard<std::mutex> lock(responseMutex_);
        uint16_t id = 0;
        uint16_t bytes = 0;
        if (ReadMessageHeader(responseCopy_.get(), responseLength_, &id, &bytes) &&
            id == VLK_MODELDEF) {
            // The caller is done with the table it had: one request at a time.
            if (descriptionsArrived_) {
                handedOutDescriptions_ = std::move(latestDescriptions_);
                descriptionsArrived_ = false;
            }
            if (descriptions != nullptr) {
                *descriptions = handedOutDescriptions_.get();
            }
            return VorlinkErrorCode::Ok;
        }
    }
    LogMessage(kVorlinkLogError,
               "[Client] Request model definition received no response from server.");
    if (descriptions != nullptr) {
        *descriptions = nullptr;
    }
    return VorlinkErrorCode::Internal;
}

VorlinkErrorCode ClientCore::GetHostInfo(HostInfo* info) {
    if (info == nullptr) {
        return VorlinkErrorCode::Internal;
    }
    std::lock_guard<std::mutex> lock(hostMutex_);
    // A host address whose first byte is zero counts as no host.
    if (hostInfo_.hostIP[0] == 0) {
        return VorlinkErrorCode::Network;
    }
    *info = hostInfo_;
    return VorlinkErrorCode::Ok;
}

void ClientCore::SetFrameHandler(VorlinkFrameHandler handler, void* user) {
    // DeliverFrame holds handlerMutex_ while calling, so once this returns the old handler is
    // neither running nor called again. A handler must not call SetFrameHandler or GetFrameHandler
    // itself, because std::mutex is not re-entrant.
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = handler;
    handlerUser_ = user;
}

void ClientCore::GetFrameHandler(VorlinkFrameHandler* handler, void** user) {
    // Both outputs must be non-null.
    std::lock_guard<std::mutex> lock(handlerMutex_);
    *handler = handler_;
    *user = handlerUser_;
}

void ClientCore::DeliverFrame(MocapFrameOfData* frame) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (handler_ != nullptr) {
        handler_(frame, handlerUser_);
    }
}

void ClientCore::StartHostNameLookup(uint32_t address) {
    // The previous lookup is joined first, so at most one runs. The listen thread may block here
    // until it finishes.
    if (lookupThread_.joinable()) {
        lookupThread_.join();
    }
    lookupThread_ = std::thread([this, address] {
        std::string name;
        if (!net::ReverseLookup(address, &name)) {
            LogMessage(kVorlinkLogError, "[Client] Unable to get host information for %s.",
                       Dotted(address).text);
            return;
        }
        // The name is zero-filled and truncated to one byte less than the buffer, so it always
        // ends in a NUL.
        std::lock_guard<std::mutex> lock(hostMutex_);
        std::memset(hostInfo_.hostName, 0, sizeof hostInfo_.hostName);
        std::strncpy(hostInfo_.hostName, name.c_str(), sizeof hostInfo_.hostName - 1);
    });
}

uint64_t ClientCore::ClientNow() {
    // Same clock as the receive stamps and the echo stamps.
    return CounterNow();
}

void ClientCore::TakeEchoAnswer(const uint8_t* payload, uint16_t bytes, uint64_t receivedAt) {
    // The payload holds the echoed client send stamp and then the server's ticks, 8 bytes each,
    // copied in host byte order. Shorter answers are dropped.
    if (bytes < 16) {
        return;
    }
    EchoSample sample;
    std::memcpy(&sample.clientSent, payload, 8);
    std::memcpy(&sample.serverTicks, payload + 8, 8);
    sample.clientReceived = receivedAt;
    bool ours = false;
    // An answer counts only if its stamp is waiting in a slot. The compare-exchange frees that
    // slot, so a duplicate finds nothing. Example: a slot holds 5000 and an answer with 5000
    // resets it to 0 and adds a sample; a second copy of that answer is ignored. A zero stamp
    // never matches.
    for (std::atomic<uint64_t>& sent : echoesSent_) {
        uint64_t expected = sample.clientSent;
        if (expected != 0 && sent.compare_exchange_strong(expected, 0)) {
            ours = true;
            break;
        }
    }
    if (!ours) {
        LogMessage(kVorlinkLogDebug, "[Client] Ignoring an echo answer to no echo of ours.");
        return;
    }
    clockMapping_.AddSample(sample);
}

void ClientCore::HandleFrameOfData(const uint8_t* payload, uint16_t bytes, const uint8_t version[4],
                                   MocapFrameOfData* frame, bool deliver, uint64_t receivedAt) {
    // A first version byte of zero means the server has not told its version yet, so unpacking
    // cannot start.
    if (version[0] == 0) {
        LogVersionNotEstablished("frame of data");
        return;
    }
    if (UnpackFrame(payload, bytes, version, frame) == kUnpackFrameFailed) {
        LogMessage(kVorlinkLogDebug, "[Client] Error unpacking frame of data\n");
        return;
    }
    // The frame's fields are overwritten by each unpack. Only data-channel frames reach the
    // handler.
    frame->receiveTime = receivedAt;
    if (deliver) {
        DeliverFrame(frame);
    }
}

void ClientCore::ListenLoop() {
    net::SetCurrentThreadName("Host Listen Thread");
    const bool multicast = IsMulticast();
    // Only this thread writes commandReceive_, and each datagram is fully handled, including the
    // copy in SignalRendezvous, before the next receive. WaitReadable bounds each pass by
    // listenWait, so the stop flag is checked at least that often.
    while (!stopListen_) {
        int ready = commandSocket_.WaitReadable(timings_.listenWait);
        if (ready < 0) {
            LogSocketError();
            std::this_thread::sleep_for(timings_.listenWait);  // never spin on a failing socket
            continue;
        }
        if (ready == 0) {
            continue;
        }
        uint32_t from = 0;
        uint16_t fromPort = 0;
        long received = commandSocket_.ReceiveFrom(commandReceive_.get(), kMessageBufferBytes,
                                                   &from, &fromPort);
        const uint64_t receivedAt = CounterNow();  // the one clock read per datagram
        if (received < 0) {
            LogSocketError();
            std::this_thread::sleep_for(timings_.listenWait);
            continue;
        }
        uint16_t id = 0;
        uint16_t bytes = 0;
        if (!ReadMessageHeader(commandReceive_.get(), static_cast<size_t>(received), &id, &bytes)) {
            LogMessage(kVorlinkLogDebug, "[Client] Ignoring malformed message from %s (%ld bytes)",
                       Dotted(from).text, received);
            continue;
        }
        const uint8_t* payload = commandReceive_.get() + kMessageHeaderBytes;
        uint8_t version[4];
        // The version is read once per datagram, so the cases below work from one consistent
        // value.
        ProtocolVersion(version);
        // Answers, tables and frames count only from the server's address, as frames on the
        // data socket do: anyone else on the network could otherwise answer our requests,
        // replace the rigid bodies or steer the camera.
        const bool answer = id == VLK_RESPONSE || id == VLK_UNRECOGNIZED_REQUEST ||
                            id == VLK_MODELDEF || id == VLK_FRAMEOFDATA || id == VLK_ECHORESPONSE;
        // Before server information arrives, HostIpAddress is the configured server.
        if (answer && from != HostIpAddress()) {
            LogMessage(kVorlinkLogDebug, "[Client] Ignoring packet from %s", Dotted(from).text);
            continue;
        }

        switch (id) {
            case VLK_PING: {
                SenderInfo sender;
                if (ReadSenderInfo(payload, bytes, &sender)) {
                    LogMessage(kVorlinkLogDebug, "VLK_PING: %s, Version %d.%d.%d.%d", sender.name,
                               sender.version[0], sender.version[1], sender.version[2],
                               sender.version[3]);
                }
                break;
            }
            case VLK_SERVERINFO: {
                bool accepted = false;
                bool ignored = false;
                uint64_t frequency = 0;
                {
                    std::lock_guard<std::mutex> lock(hostMutex_);
                    uint32_t known = AddressOf(hostInfo_.hostIP);
                    if (known != 0 && known != from) {
                        ignored = true;
                    } else if (ReadServerInfo(payload, bytes, &hostInfo_)) {
                        serverCommandAddress_ = from;
                        serverCommandPort_ = fromPort;
                        std::memcpy(hostInfo_.hostIP, &from, 4);
                        accepted = true;
                        frequency = hostInfo_.connectionInfoValid ? hostInfo_.clockFrequency : 0;
                    }
                }
                if (ignored) {
                    LogMessage(kVorlinkLogDebug,
                               "[Client] Received ping from another Client.  Ignoring.");
                    break;
                }
                if (!accepted) {
                    LogMessage(kVorlinkLogDebug,
                               "[Client] Ignoring malformed server information from %s",
                               Dotted(from).text);
                    break;
                }
                // The same answer again (a repeated hello) keeps what the echoes have found.
                if (clockMapping_.ServerFrequency() != frequency) {
                    // A changed frequency discards the samples gathered at the old one.
                    clockMapping_.Reset(frequency);
                }
                // Runs for every accepted answer, repeats included.
                StartHostNameLookup(from);
                bool first = false;
                HostInfo present;
                {
                    std::lock_guard<std::mutex> lock(hostMutex_);
                    // Only the first information logs the host, and it logs a copy outside the
                    // lock.
                    first = !hostInfo_.hostPresent;
                    hostInfo_.hostPresent = true;
                    present = hostInfo_;
                }
                if (first) {
                    LogHostInformation(present);
                }
                // Signalled after hostPresent is set, so Handshake finds it set when it wakes.
                SignalRendezvous(static_cast<size_t>(received), id);
                break;
            }
            case VLK_RESPONSE:
            case VLK_UNRECOGNIZED_REQUEST:
                SignalRendezvous(static_cast<size_t>(received), id);
                break;
            case VLK_MODELDEF: {
                if (version[0] == 0) {
                    LogVersionNotEstablished(multicast ? "data descriptions" : "frame of data");
                    break;
                }
                std::unique_ptr<DataDescriptions> table(
                    UnpackModelDefinitions(payload, bytes, version));
                {
                    // A table nobody has received yet is freed here; the one a caller holds
                    // lives on in handedOutDescriptions_.
                    std::lock_guard<std::mutex> lock(responseMutex_);
                    // Stored before the signal, so a waiter woken by it finds this table.
                    latestDescriptions_ = std::move(table);
                    descriptionsArrived_ = true;
                }
                SignalRendezvous(static_cast<size_t>(received), id);
                break;
            }
            case VLK_FRAMEOFDATA: {
                // A frame on the command channel answers no request of ours: it is kept in
                // the command frame and wakes no waiter.
                bool onCommandChannel = multicast;
                // Unicast: a frame from the server's command port stays in the command frame; one
                // from any other port of the server counts as data and is delivered. When
                // multicast, every frame here stays in the command frame.
                if (!multicast) {
                    std::lock_guard<std::mutex> lock(hostMutex_);
                    onCommandChannel = fromPort == serverCommandPort_;
                }
                HandleFrameOfData(payload, bytes, version,
                                  onCommandChannel ? commandFrame_.get() : dataFrame_.get(),
                                  !onCommandChannel, receivedAt);
                break;
            }
            case VLK_MESSAGESTRING:
                // The print stops at the first NUL or after bytes characters, whichever comes
                // first, so text without a NUL is printed only up to bytes.
                LogMessage(kVorlinkLogDebug, "[Client] Received message: %.*s\n",
                           static_cast<int>(strnlen(reinterpret_cast<const char*>(payload), bytes)),
                           reinterpret_cast<const char*>(payload));
                break;
            case VLK_ECHORESPONSE:
                // Both kinds of core: the unicast server answers our echoes too.
                TakeEchoAnswer(payload, bytes, receivedAt);
                break;
            default:
                // The level differs by mode: Debug when multicast, Info otherwise.
                if (multicast) {
                    LogMessage(kVorlinkLogDebug,
                               "[Client] Received unrecognized command channel message from %s: "
                               "Message=%d, nDataBytes=%d",
                               Dotted(from).text, id, bytes);
                } else {
                    LogMessage(kVorlinkLogInfo,
                               "[Client] Received unrecognized message from %s: Message=%d, "
                               "nDataBytes=%d",
                               Dotted(from).text, id, bytes);
                }
                break;
        }
    }
    // The loop clears its own stop flag on leaving, ready for the next start.
    stopListen_ = false;
}

void ClientCore::ReadDataLoop() {
    net::SetCurrentThreadName("Read Data Thread");
    while (!stopReadData_) {
        if (!dataSocketReady_) {
            // Set-up went on without a data socket: wait to be stopped rather than spin.
            std::unique_lock<std::mutex> lock(stopMutex_);
            stopCondition_.wait_for(lock, timings_.dataWait,
                                    [this] { return stopReadData_.load(); });
            continue;
        }
        // One blocking receive per datagram, no wait before it: the socket's receive time-out
        // (dataWait) brings the loop back to its stop flag, and a poll ahead of every receive
        // would double the system calls a frame costs this thread.
        uint32_t from = 0;
        long received =
            dataSocket_.ReceiveFrom(dataReceive_.get(), kMessageBufferBytes, &from, nullptr);
        const uint64_t receivedAt = CounterNow();  // the one clock read per datagram
        if (received < 0) {
            // EAGAIN and EWOULDBLOCK mean the receive time-out ran out; EINTR means an interrupted
            // call. Other errors are logged, then the loop pauses for listenWait, a pause that
            // stop ends early.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;  // nothing came within dataWait
            }
            LogSocketError();
            std::unique_lock<std::mutex> lock(stopMutex_);
            stopCondition_.wait_for(lock, timings_.listenWait,
                                    [this] { return stopReadData_.load(); });
            continue;
        }
        uint8_t version[4];
        bool ours = false;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(hostMutex_);
            // The check and the version copy share one lock, so the frame is unpacked with the
            // version of the host it came from. A data packet from the host also marks it present,
            // so the host may be logged here before its server information has been handled.
            ours = from == AddressOf(hostInfo_.hostIP);
            if (ours) {
                first = !hostInfo_.hostPresent;
                hostInfo_.hostPresent = true;
                std::memcpy(version, hostInfo_.protocolVersion, 4);
            }
        }
        if (!ours) {
            // Several servers may share the group; only ours counts.
            LogMessage(kVorlinkLogDebug, "[Client] Ignoring packet from %s", Dotted(from).text);
            continue;
        }
        if (first) {
            HostInfo present;
            // Read again through GetHostInfo so the logging happens without hostMutex_ held.
            GetHostInfo(&present);
            LogHostInformation(present);
        }
        uint16_t id = 0;
        uint16_t bytes = 0;
        if (!ReadMessageHeader(dataReceive_.get(), static_cast<size_t>(received), &id, &bytes)) {
            LogMessage(kVorlinkLogDebug, "[Client] Ignoring malformed message from %s (%ld bytes)",
                       Dotted(from).text, received);
            continue;
        }
        const uint8_t* payload = dataReceive_.get() + kMessageHeaderBytes;
        switch (id) {
            // Ping and server information that arrive on the data channel need no action.
            case VLK_PING:
            case VLK_SERVERINFO:
                break;
            case VLK_FRAMEOFDATA:
                // Data-channel frames always go to the handler.
                HandleFrameOfData(payload, bytes, version, dataFrame_.get(), true, receivedAt);
                break;
            case VLK_MESSAGESTRING:
                LogMessage(kVorlinkLogDebug, "[Client] MESSAGESTRING: %.*s\n",
                           static_cast<int>(strnlen(reinterpret_cast<const char*>(payload), bytes)),
                           reinterpret_cast<const char*>(payload));
                break;
            default:
                LogMessage(kVorlinkLogDebug,
                           "[Client] Received unrecognized data channel message from %s: "
                           "Message=%d, nDataBytes=%d",
                           Dotted(from).text, id, bytes);
                break;
        }
    }
    stopReadData_ = false;
}

void ClientCore::TimingLoop() {
    net::SetCurrentThreadName("Round-Trip Timing Thread");
    VorlinkMessage echo;
    while (!stopTiming_) {
        uint8_t version[4];
        // A version of zero, not yet told, still gets echoes. Version 1 or 2 ends the thread until
        // the next start.
        ProtocolVersion(version);
        // Servers before protocol 3 do not answer echoes.
        if (version[0] == 1 || version[0] == 2) {
            break;
        }
        // Remembered before it leaves, so that even a quick answer finds it.
        const uint64_t now = CounterNow();
        // nextEcho_ is touched only here, so it needs no lock. The ring keeps the last
        // kEchoesRemembered stamps, overwriting the oldest, so an answer slower than that many
        // periods is ignored.
        echoesSent_[nextEcho_].store(now);
        nextEcho_ = (nextEcho_ + 1) % kEchoesRemembered;
        BuildEchoRequest(echo, now);
        if (!SendToServer(echo)) {
            LogSocketError();
        }
        std::unique_lock<std::mutex> lock(stopMutex_);
        // The wait ends early on stop, so stopping does not take a full echoPeriod.
        stopCondition_.wait_for(lock, timings_.echoPeriod, [this] { return stopTiming_.load(); });
    }
    // The loop clears its stop flag on leaving, as the other loops do.
    stopTiming_ = false;
}
