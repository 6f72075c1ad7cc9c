#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/UdpSocket.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameLatency.h"
#include "vorlink/HostInfo.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/ServerClockMapping.h"
#include "vorlink/VorlinkErrorCode.h"
#include "vorlink/VorlinkMessages.h"

// Asked of the kernel for each socket's receive buffer and for the command socket's send
// buffer.
constexpr int kSocketBufferBytes = 1048576;

// Timing and buffer sizes of a core. The defaults are the protocol's; tests may change them.
struct ClientCoreTimings {
    std::chrono::milliseconds listenWait{100};       // command socket wait per loop
    std::chrono::milliseconds dataWait{1000};        // data socket wait per loop
    std::chrono::milliseconds handshakeWait{500};    // per hello attempt
    std::chrono::milliseconds modelDefWait{100};     // per model-definition attempt
    std::chrono::milliseconds echoPeriod{250};       // round-trip timing (4 per second)
    std::chrono::milliseconds keepalivePeriod{250};  // unicast keepalive
    std::chrono::milliseconds settle{10};            // after the listener starts
    // Before a text request, how long answers still owed to earlier sends are waited for.
    std::chrono::milliseconds staleAnswerWait{250};
    // Asked of the kernel for each receiving socket, so bursts of frames are not lost while the
    // handler runs. The kernel may grant less (Linux: net.core.rmem_max); that is reported at
    // Warning and accepted.
    int receiveBufferBytes = kSocketBufferBytes;
};

// Everything that talks to the tracking server over one connection: sockets, receiving
// threads, the request/answer rendezvous and the buffers frames are unpacked into.
// This core receives frames by multicast on its own data socket; UnicastClientCore receives
// everything on one socket.
//
// Threads: Initialize, Uninitialize and the requests run on the owner's thread, one request at
// a time. The frame handler runs on the receiving thread. GetHostInfo may be called from any
// thread.
class ClientCore {
  public:
    explicit ClientCore(const ClientCoreTimings& timings = ClientCoreTimings());
    virtual ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Addresses are dotted IPv4 texts. A null or empty local address chooses an interface;
    // ports below 1 become 1510 and 1511; a null or empty multicast group becomes
    // 239.255.42.99. Ok once the server answered the hello; InvalidState when already
    // initialized; Network for every set-up failure (the core is then closed again).
    virtual VorlinkErrorCode Initialize(const char* localAddress, const char* serverAddress,
                                        int commandPort, int dataPort,
                                        const char* multicastAddress);
    // Stops the threads and closes the sockets; takes up to about a second. InvalidState when
    // the core was not initialized (it still closes whatever is open).
    virtual VorlinkErrorCode Uninitialize();
    virtual bool IsMulticast() const { return true; }

    // Sends a VLK_REQUEST with text and waits for the answer: up to tries attempts of timeoutMs
    // each. On Ok *response points at the answer's payload (valid until the next answer) and
    // *responseLength holds its size. Network when unanswered (or tries is 0),
    // UnrecognizedRequest, or Internal for any other answer.
    VorlinkErrorCode SendRequest(const char* text, int tries, int timeoutMs, void** response,
                                 int* responseLength, bool quiet);

    // Asks for the model definitions (3 attempts). On Ok *descriptions is the newest table, or
    // null when it could not be unpacked. The table stays valid until the next
    // RequestModelDefinitions call on this core or the core's destruction.
    VorlinkErrorCode RequestModelDefinitions(DataDescriptions** descriptions);

    // A consistent copy of what is known of the server. Network (nothing copied) when hostIP's
    // first byte is 0.
    VorlinkErrorCode GetHostInfo(HostInfo* info);

    // A null handler stops delivery. Once this returns, the previous handler is not running
    // and will not be called again.
    void SetFrameHandler(VorlinkFrameHandler handler, void* user);
    void GetFrameHandler(VorlinkFrameHandler* handler, void** user);

    // The server's clock mapped onto ours, from the answers to our echoes. Off (never valid)
    // for a server that announced no clock frequency.
    const ServerClockMapping& ClockMapping() const { return clockMapping_; }
    // A delivered frame's latency; false when unknown (see FrameLatency). Any thread, never
    // locks.
    bool MeasureLatency(const MocapFrameOfData& frame, FrameLatency* latency) const {
        return FrameLatency::Measure(frame, clockMapping_, latency);
    }
    bool MeasureLatency(const QueuedFrame& frame, FrameLatency* latency) const {
        return FrameLatency::Measure(frame, clockMapping_, latency);
    }
    // The clock of the frames' receiveTime and of the echoes: steady, in nanoseconds.
    static uint64_t ClientNow();

  protected:
    // Shared steps of both cores' set-up and tear-down.
    VorlinkErrorCode PrepareInitialize(const char* localAddress, const char* serverAddress,
                                       int commandPort, int dataPort);
    bool ChooseLocalInterfaceMulticast();
    bool ChooseLocalInterfaceFromHostName(const char* emptyListText, const char* manyText,
                                          int manyLevel);
    void StartListenThread();
    bool Handshake();
    // With the command socket open: reports a short receive buffer, starts the listener and says
    // hello. Network (after Uninitialize) when no server answers.
    VorlinkErrorCode ListenAndHandshake();
    // Starts the timing thread and marks the core connected; Ok.
    VorlinkErrorCode FinishConnecting();
    void StartTimingThread();
    void StopThreadsAndSockets();
    // Raises flag under the stop mutex, wakes the waiting loops and joins thread (if running).
    void StopThread(std::atomic<bool>& flag, std::thread& thread);
    VorlinkErrorCode FinishUninitialize();
    void CloseSocket(orra::platform::UdpSocket& socket);

    void LogSocketError();
    // Compares what the kernel granted with what was asked; a shortfall is logged at Warning,
    // label first, with how to get more.
    void ReportReceiveBuffer(orra::platform::UdpSocket& socket, const char* label);
    void LogHostInformation(const HostInfo& info);
    // What a waiting caller takes: the server information (hello), a text request's answer
    // (VLK_RESPONSE or VLK_UNRECOGNIZED_REQUEST) or model definitions.
    enum class AnswerKind { ServerInfo, Text, ModelDefinitions };
    void ArmRendezvous(AnswerKind kind);
    bool WaitForAnswer(std::chrono::milliseconds timeout);
    // Listen thread: an answer of message id from the server is in the command buffer.
    void SignalRendezvous(size_t received, uint16_t id);
    // Waits (up to staleAnswerWait) for the answers still owed to earlier text requests, which
    // are dropped as they come; the ones that do not come are written off.
    void DrainLateTextAnswers();
    void StartHostNameLookup(uint32_t address);
    void DeliverFrame(MocapFrameOfData* frame);
    // Listen and read-data threads: unpacks a frame-of-data payload into frame and, when
    // deliver, hands it to the frame handler. Nothing is unpacked before the server's version
    // is known.
    void HandleFrameOfData(const uint8_t* payload, uint16_t bytes, const uint8_t version[4],
                           MocapFrameOfData* frame, bool deliver, uint64_t receivedAt);
    // Listen thread: an echo answer from the server's address, received at receivedAt.
    void TakeEchoAnswer(const uint8_t* payload, uint16_t bytes, uint64_t receivedAt);
    uint32_t HostIpAddress();
    void ProtocolVersion(uint8_t version[4]);
    bool SendToServer(const VorlinkMessage& message);

    void ListenLoop();
    void ReadDataLoop();
    void TimingLoop();

    const ClientCoreTimings timings_;

    // Guards hostInfo_ and the server command address; written by the listen, read-data and
    // look-up threads, read by everyone.
    std::mutex hostMutex_;
    HostInfo hostInfo_;
    uint32_t serverCommandAddress_ = 0;
    uint16_t serverCommandPort_ = 1510;

    // Caller's thread only (one request at a time).
    VorlinkMessage commandMessage_;

    // Receive buffers: the data buffer belongs to the read-data thread, the command buffer to
    // the listen thread.
    std::unique_ptr<uint8_t[]> dataReceive_;
    std::unique_ptr<uint8_t[]> commandReceive_;

    // The rendezvous: responseMutex_ guards responseCopy_, responseLength_, expected_, the
    // text counts and the tables below; waiting_ and received_ are atomic so the waiter's
    // predicate can read them.
    std::mutex responseMutex_;
    std::condition_variable responseCondition_;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> received_{false};
    AnswerKind expected_ = AnswerKind::ServerInfo;
    // Text answers carry nothing that names their request, and the server answers every send:
    // a request that was sent again because its answer was late leaves answers on the way.
    // Counting sends and answers lets the next request wait those out instead of taking one.
    uint64_t textRequestsSent_ = 0;
    uint64_t textAnswersReceived_ = 0;
    std::unique_ptr<uint8_t[]> responseCopy_;
    size_t responseLength_ = 0;
    // The newest table not yet handed out, and the one the last caller received (kept until
    // the next request, so a caller's walk never meets a freed table).
    std::unique_ptr<DataDescriptions> latestDescriptions_;
    std::unique_ptr<DataDescriptions> handedOutDescriptions_;
    bool descriptionsArrived_ = false;

    // Frames: the data frame is the receiving thread's, the command frame the listen thread's.
    std::unique_ptr<MocapFrameOfData> dataFrame_;
    std::unique_ptr<MocapFrameOfData> commandFrame_;

    // Owner's thread only.
    bool initialized_ = false;
    bool socketLibraryStarted_ = false;
    uint32_t localAddress_ = 0;
    uint32_t multicastGroup_ = 0;
    uint16_t localCommandPort_ = 0;
    uint16_t commandPort_ = 1510;
    uint16_t dataPort_ = 1511;

    // Opened and closed by the owner while no thread uses them; the threads only read from
    // and send through them while they run.
    orra::platform::UdpSocket commandSocket_;
    orra::platform::UdpSocket dataSocket_;
    std::atomic<bool> dataSocketReady_{false};

    // Threads, started and joined by the owner (the look-up thread by the listen thread and
    // by Uninitialize once the listen thread is gone).
    std::thread listenThread_;
    std::thread readDataThread_;
    std::thread lookupThread_;
    std::thread timingThread_;
    std::atomic<bool> stopListen_{false};
    std::atomic<bool> stopReadData_{false};
    std::atomic<bool> stopTiming_{false};
    // Wakes the timing thread (and the read-data thread without a socket) when stopping.
    std::mutex stopMutex_;
    std::condition_variable stopCondition_;

    // Held while the handler runs, so that replacing it waits for a running call.
    std::mutex handlerMutex_;
    VorlinkFrameHandler handler_ = nullptr;  // guarded by handlerMutex_
    void* handlerUser_ = nullptr;            // guarded by handlerMutex_

    // Round-trip timing: the counters the last echoes carried, written by the timing thread and
    // taken (set to 0) by the listen thread, so that only answers to our own echoes, each once,
    // reach the mapping. nextEcho_ is the timing thread's.
    static constexpr size_t kEchoesRemembered = 8;
    std::atomic<uint64_t> echoesSent_[kEchoesRemembered];
    size_t nextEcho_ = 0;
    // Fed by the listen thread; reset by the owner while no listen thread runs, and by the
    // listen thread when the server announces another frequency. Frames read it lock-free.
    ServerClockMapping clockMapping_;
    const uint64_t counterFrequency_;
};
