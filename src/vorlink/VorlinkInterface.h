#pragma once

// The system's handle on the tracking server: connects the streaming client, keeps a bounded
// queue of the received frames (what QueuedFrame holds of each) for the camera update and the
// capture server, and asks the server for its model definitions, frame rate and unit length.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/HostInfo.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/MutexSyncObject.h"
#include "vorlink/QueuedFrame.h"
#include "vorlink/TrackingSource.h"
#include "vorlink/VorlinkClient.h"

class VorlinkInterface : public TrackingSource {
  public:
    static constexpr int kQueueCapacity = 100;

    // A unicast connection when unicast is nonzero, else multicast. Removes the client's
    // process-wide log handler, so the client's messages are dropped unformatted.
    explicit VorlinkInterface(int unicast, const ClientCoreTimings& timings = ClientCoreTimings());
    ~VorlinkInterface() override;
    VorlinkInterface(const VorlinkInterface&) = delete;
    VorlinkInterface& operator=(const VorlinkInterface&) = delete;

    // Connects from localAddress (null or empty: chosen automatically) to serverAddress, both
    // dotted IPv4, on the default ports; disconnects first when connected. True when connected;
    // then *hostInfo (when not null) is filled. Main thread.
    bool Init(const char* localAddress, const char* serverAddress, HostInfo* hostInfo) override;
    void Uninit() override;
    // Initialized and the server has answered.
    bool IsConnected() override;
    // The number of model definitions, with *descriptions set to the table (owned by the
    // client, valid until the next call); 0 when not initialized or unanswered.
    int32_t GetDataDescriptions(DataDescriptions** descriptions) override;
    // Frames per second; 100.0 with *answered false when not initialized or unanswered.
    double RequestFrameRate(bool* answered) override;
    // Millimetres per server unit; 1.0 with *answered false when not initialized or unanswered.
    double RequestUnitsToMillimeters(bool* answered) override;

    // Writes "[hh:mm:ss] <Level> text" to the log file when one is open (none by default).
    void Log(int level, const char* text) override;
    // Diagnostics only: nothing in the system opens the log file. False when it cannot be opened.
    bool OpenLogFile(const char* path);

    // Registered with the client: pushes each frame into the queue (one copy, of what
    // QueuedFrame holds). Its log lines are formatted only while a log file is open. Receiving
    // thread.
    static void DataHandler(MocapFrameOfData* frame, void* user);

    // The queue and its lock. Consumers take the lock (FrameQueueLock) around a run of Pop
    // calls and release it with Unlock; a consumer that does not get it skips that update.
    FrameQueue& GetFrameQueue() override { return *frameQueue_; }
    BaseSyncObject& GetQueueLock() { return queueLock_; }

    VorlinkClient& GetClient() { return *client_; }

    // A queued frame's latency: server time, network and exposure to receipt (see
    // FrameLatency); false when unknown, which is always the case for a server that announces
    // no clock frequency or sends no stamps. Never locks. Main thread (Init swaps the core).
    bool MeasureLatency(const QueuedFrame& frame, FrameLatency* latency) const override {
        return client_->MeasureLatency(frame, latency);
    }

  private:
    void LogFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    MutexSyncObject queueLock_;  // guards the queue's content (see FrameQueue)
    std::unique_ptr<FrameQueue> frameQueue_;
    std::unique_ptr<VorlinkClient> client_;
    bool initialized_ = false;  // main thread only
    double unitsToMillimeters_ = kDefaultUnitsToMillimeters;
    double frameRate_ = kDefaultFrameRate;
    std::mutex logMutex_;  // guards logFile_: whole lines from any thread
    FILE* logFile_ = nullptr;
    // Whether logFile_ is open, for the receiving thread to skip its log lines without taking
    // logMutex_; written under logMutex_. A line racing OpenLogFile may be skipped or written.
    std::atomic<bool> logging_{false};
};
