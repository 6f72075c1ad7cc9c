#pragma once

// The capture-server thread: opens the endpoint under the server name, serves one client of the
// host's device framework with the capture protocol, and ends when the client quits or errs or
// the session asks it to stop. Each data request is one run of frame production; when that finds
// no new pose the last values sent (the session's applied pose) go out again as a dummy frame.
//
// Use. The owner builds a MayaMocapServer on its session and name record, starts a thread on
// run() (raising it to the highest normal priority if it likes), and to stop raises the
// session's stop flag and joins: the wait for a client and every wait on the client's socket
// notice the flag within at most one second (or 1 / rate while the client records). One
// capture-server thread at a time per CaptureServerState. Serving clients one after another is
// one run() each on the same state: the channels and their values outlive a connection.
//
// Reports go to the client as message packets with the server name as prefix; set-up failures
// and the end of a failed connection go to the local report line (CapWriteLocalLine).

#include <chrono>
#include <cstdint>
#include <functional>

#include "capture/CapChannelTable.h"
#include "capture/CapProtocol.h"
#include "capture/CaptureServerNames.h"
#include "capture/CaptureSession.h"
#include "capture/PoseChannels.h"

// Everything of the capture server that outlives a connection. The plug-in keeps one for the
// life of the loaded system (process()); tests and tools may keep their own. Capture-server
// thread only, one at a time.
struct CaptureServerState {
    CapReceiver receiver;
    CapChannelTable channels;
    PoseChannels poseChannels;
    FrameProduction production;
    // Steady-clock nanoseconds at the end of the previous data request (0 before the first).
    int64_t previousDataRequest = 0;

    static CaptureServerState& process();

    // Back to a state as new, so that many connections driven in one process (fuzzing) cannot
    // pass anything on to the next. What is only scratch, overwritten before it is read, stays:
    // the receive buffer and frame production's frame. A field added above belongs here too.
    void startOver();
};

struct MayaMocapServerOptions {
    // Wait on the client's socket outside recording.
    std::chrono::microseconds idlePeriod = std::chrono::seconds(1);
    // Longest single wait for the client to connect (capped at one second).
    std::chrono::microseconds acceptStep = std::chrono::seconds(1);
    // Called on the server thread once the endpoint listens, with its port.
    std::function<void(int port)> onListening;
    // A send to the client that makes no progress for this long ends the connection.
    std::chrono::microseconds sendTimeout = std::chrono::seconds(5);
};

// While the client records: one sample per record period, taken at start + k x period on the
// steady clock, whatever the client and the tracking stream do in between.
struct RecordClock {
    using Clock = std::chrono::steady_clock;
    bool recording = false;
    std::chrono::microseconds period{0};
    Clock::time_point next;  // when the next sample is due

    bool due() const { return Clock::now() >= next; }
    // Time left until the next sample, 0 when it is due.
    std::chrono::microseconds untilNext() const;
};

class MayaMocapServer {
  public:
    // session, names and state must outlive the server; names is only read.
    MayaMocapServer(CaptureSession& session, const CaptureServerNames& names,
                    CaptureServerState& state = CaptureServerState::process(),
                    MayaMocapServerOptions options = {});

    // The thread body. 1 when the endpoint could not be opened (the set-up line is reported), 0
    // otherwise (a client was served, or the stop came before one connected).
    int run();

    // The command loop on a connected client (run() passes its TCP connection; any CapStream
    // will do): 0 when the client quit or the stop was raised, -1 when the client erred or the
    // wait on its stream failed. The stream stays open.
    int handleClient(CapSocket& socket);

  private:
    int serveOneClient();
    void handleDataRequest(CapSocket& socket);
    int handleStartRecord(CapSocket& socket, std::chrono::microseconds* period, RecordClock* clock);
    // Runs frame production and records a sample for every period that has come due.
    void recordDueSamples(CapSocket& socket, RecordClock* clock);

    CaptureSession& session_;
    const CaptureServerNames& names_;
    CaptureServerState& state_;
    MayaMocapServerOptions options_;
};

// The wait period of a record rate (clamped to 1..100 samples per second): 1 / rate in single
// precision, whole seconds truncated, microseconds truncated from the single-precision
// remainder times 1 000 000.
std::chrono::microseconds CapRecordPeriod(double clampedRate);
