#pragma once

// What a session needs of its connection to the tracking server: connect, the model list, the
// frame rate and units, and the queue the receiving thread fills. VorlinkInterface is the real
// one; tests hand the session their own.

#include <cstdint>

class FrameQueue;
struct DataDescriptions;
struct FrameLatency;
struct HostInfo;
struct QueuedFrame;

class TrackingSource {
  public:
    // What a session assumes until the server says otherwise, or when it answers with something
    // that is not a positive number.
    static constexpr double kDefaultFrameRate = 100.0;         // frames per second
    static constexpr double kDefaultUnitsToMillimeters = 1.0;  // millimetres per server unit

    virtual ~TrackingSource() = default;

    // Connects from localAddress to serverAddress (dotted IPv4); true when the server answered,
    // with *hostInfo (when not null) filled in. Main thread.
    virtual bool Init(const char* localAddress, const char* serverAddress, HostInfo* hostInfo) = 0;
    virtual void Uninit() = 0;
    virtual bool IsConnected() = 0;
    // The number of model definitions, *descriptions pointing at a table the source owns until
    // the next call; 0 without an answer.
    virtual int32_t GetDataDescriptions(DataDescriptions** descriptions) = 0;
    // Frames per second and millimetres per server unit; *answered false without an answer.
    virtual double RequestFrameRate(bool* answered) = 0;
    virtual double RequestUnitsToMillimeters(bool* answered) = 0;
    virtual void Log(int level, const char* text) = 0;
    // The frames received, oldest first, and their lock (FrameQueueLock around a run of Pop).
    virtual FrameQueue& GetFrameQueue() = 0;
    // A queued frame's latency (see FrameLatency); false when unknown, as for a source without
    // the server's clock. Never locks. The thread that drains the queue.
    virtual bool MeasureLatency(const QueuedFrame& /*frame*/, FrameLatency* /*latency*/) const {
        return false;
    }
};
