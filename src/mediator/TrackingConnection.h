#pragma once

// The session's connection to the tracking server and what the server said about itself.
//
// Threads: connect, disconnect and the list reads run on the host's main thread. The capture-
// server thread reads the source's frame queue and the snapshot while it runs; the Mediator stops
// it before it connects or disconnects. The snapshot is read and written under mutex_.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorlink/TrackingSource.h"

class FrameQueue;

// What the server said when the connection was made.
struct ServerSnapshot {
    double frameRate = TrackingSource::kDefaultFrameRate;  // Hz
    double unitsToMillimeters = TrackingSource::kDefaultUnitsToMillimeters;
    std::string application;                       // "Paddock" changes the rotation conversion
    uint8_t applicationVersion[4] = {0, 0, 0, 0};  // major first
    uint64_t clockFrequency = 0;                   // ticks per second; 0 when not announced
};

class TrackingConnection {
  public:
    // Makes the source for a connection type (nonzero unicast, 0 multicast).
    using SourceFactory = std::function<std::unique_ptr<TrackingSource>(int connectionType)>;

    // The default factory makes the streaming client.
    explicit TrackingConnection(SourceFactory factory = SourceFactory());
    ~TrackingConnection();
    TrackingConnection(const TrackingConnection&) = delete;
    TrackingConnection& operator=(const TrackingConnection&) = delete;

    static constexpr int kNoAnswer = 1;
    static constexpr int kNoRigidBodies = 2;
    // Main thread. Connects (the source is made on first use and keeps its connection type) and
    // reads the rigid bodies, the frame rate and the units. 0 connected; kNoAnswer or
    // kNoRigidBodies, with the connection closed again.
    int connect(const std::string& serverAddress, const std::string& localAddress,
                int connectionType);
    // Main thread. Closes the connection, drops the source and forgets the rigid bodies.
    void disconnect();
    bool isConnected() const;
    // Main thread. Reads the rigid bodies anew; their number, 0 without a connection.
    int refreshRigidBodies();
    // Main thread. Drops the queued frames; nothing without a connection or when the queue stays
    // locked.
    void flushFrameQueue();

    // The source, or null before the first connect. Its queue is read by whichever thread runs
    // the pose runner.
    TrackingSource* source() const { return source_.get(); }
    // Any thread.
    ServerSnapshot snapshot() const;
    // Main thread: in the server's order; a name listed twice keeps the id of its last listing.
    const std::vector<std::string>& rigidBodyNames() const { return rigidBodyNames_; }
    // The id of a listed rigid body; -1 when none has that name.
    int32_t rigidBodyId(const std::string& name) const;

  private:
    SourceFactory factory_;
    std::unique_ptr<TrackingSource> source_;       // main thread changes it
    std::vector<std::string> rigidBodyNames_;      // main thread
    std::map<std::string, int32_t> rigidBodyIds_;  // main thread
    mutable std::mutex mutex_;
    ServerSnapshot snapshot_;  // guarded by mutex_
};
