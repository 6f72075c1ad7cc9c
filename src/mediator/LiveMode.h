#pragma once

// Going live and leaving live, and the switches that depend on it (camera, rigid body), in both
// live modes; the panel's buttons and the controller actions run the same operations.
//
// Without mocap channels live is a flag the host callbacks read. With them, going live starts
// the capture-server thread, and the host is told to connect once the thread listens: until then
// the mode is Starting, a state the host callbacks and the panel's timer advance (advance()),
// so the host's main thread never waits for the thread.
//
// Threads: every operation on the host's main thread, apart from the reads and the toggles
// marked otherwise. live_, mocapChannels_ and suspended_ are atomics read by the capture-server
// thread; state_ is the main thread's.

#include <atomic>
#include <cstdint>
#include <string>

class Mediator;

class LiveMode {
  public:
    enum class State { Off, Starting, Live };
    // goLive() results.
    static constexpr int kNotConnected = 1;
    static constexpr int kServerNotStarted = 2;

    explicit LiveMode(Mediator& mediator) : mediator_(mediator) {}
    LiveMode(const LiveMode&) = delete;
    LiveMode& operator=(const LiveMode&) = delete;

    // 0 live, or starting with mocap channels (advance() finishes it); kNotConnected without a
    // connection, kServerNotStarted when the capture-server thread cannot be made. Nothing when
    // already live or starting.
    [[nodiscard]] int goLive();
    // Leaves live; with mocap channels detaches the camera and stops the capture server. 0, or
    // the stop's code.
    int leaveLive();
    // Finishes a start whose capture server now listens (or has failed); returns the state.
    // Never waits. Called by the host callbacks and the panel's timer.
    State advance();
    [[nodiscard]] State state() const { return state_; }

    // A controller's "Toggle Live": on the host's main thread it goes live or leaves live at
    // once; from another thread (the capture server's) it is queued for the main thread. Any
    // thread.
    void requestToggle();

    // Selects the camera; with mocap channels while the capture server serves, the channels move
    // from the old camera to the new. Tracking is suspended meanwhile. 0, or 1 when no camera
    // has that name (the selection stays).
    int switchCamera(const std::string& name);
    // Picks the rigid body; while live, leaves live and goes live again around the change.
    void switchRigidBody(int32_t id);

    // Any thread.
    [[nodiscard]] bool isLive() const { return live_; }
    [[nodiscard]] bool usesMocapChannels() const { return mocapChannels_; }
    // Refused (false) while live or while the capture server runs: the mode in effect decides
    // what leaving live tears down.
    bool setUseMocapChannels(bool on);
    [[nodiscard]] bool trackingSuspended() const { return suspended_; }
    void setTrackingSuspended(bool on) { suspended_ = on; }
    void toggleTrackingSuspended();

  private:
    void toggle();

    Mediator& mediator_;
    State state_ = State::Off;  // main thread
    std::atomic<bool> live_{false};
    std::atomic<bool> mocapChannels_{false};
    std::atomic<bool> suspended_{false};
};
