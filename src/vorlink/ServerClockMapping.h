#pragma once

// Maps the tracking server's clock onto ours, from the answers to the echo requests the
// round-trip timing thread sends: each answer tells the client counter that went out, the
// server's counter when it answered and our counter when the answer came back. The server read
// its counter somewhere inside that round trip, so the round trip's middle is the best guess of
// when, within half the round trip.
//
// The estimate is a straight line (offset and rate) fitted through the answers of the last
// window that came back fastest, so it follows a server clock that drifts against ours. The
// first answer after Reset is used at once. An answer that does not fit the line at all (the
// server's clock jumped, or the server was restarted) starts the window again, and nothing is
// mapped until a second answer agrees with it.
//
// Threads: AddSample and Reset may be called from any thread (they serialize on a mutex; the
// client calls them from its listen thread and from the owner's thread while no listen thread
// runs). ToClient and Current never lock and never wait for a writer: they read the published
// estimate under a sequence count, and give up (unknown) in the unlikely case that a writer
// keeps it busy.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// One answered echo. Client times are our steady clock in nanoseconds; the server counter is in
// the server's ticks.
struct EchoSample {
    uint64_t clientSent = 0;
    uint64_t serverTicks = 0;
    uint64_t clientReceived = 0;
};

struct ServerClockMappingSettings {
    double windowSeconds = 16.0;  // answers older than this (by our clock) are forgotten
    int capacity = 128;           // answers kept at most (4 a second fill 32 s)
    // Longer round trips say too little about the server's clock to be used.
    double maxRoundTripSeconds = 0.5;
    // The rate is fitted only over at least this much server time; before that the server's
    // announced frequency is taken as exact.
    double minRateSpanSeconds = 1.0;
    // A fitted rate further than this from the announced frequency is not believed.
    double maxRateErrorPpm = 1000.0;
    // How far outside its own round trip an answer may fall before the server's clock is taken
    // to have jumped, plus this much per second since the newest answer used.
    double jumpToleranceSeconds = 0.002;
    double jumpTolerancePerSecond = 0.001;
};

class ServerClockMapping {
  public:
    // The published line: client nanoseconds = clientRef + (server ticks - serverRef) *
    // nanosecondsPerTick.
    struct Estimate {
        bool valid = false;
        uint64_t serverFrequency = 0;  // ticks per second; 0: the server announced none
        uint64_t serverRef = 0;
        int64_t clientRef = 0;
        double nanosecondsPerTick = 0.0;
        int64_t roundTrip = 0;  // shortest round trip in the window, nanoseconds
        int samples = 0;        // answers in the window
    };

    explicit ServerClockMapping(const ServerClockMappingSettings& settings = {});
    ServerClockMapping(const ServerClockMapping&) = delete;
    ServerClockMapping& operator=(const ServerClockMapping&) = delete;

    // Forgets every answer. serverFrequency 0 (a server that announced none) keeps the mapping
    // off: AddSample then refuses everything.
    void Reset(uint64_t serverFrequency);
    uint64_t ServerFrequency() const { return frequency_.load(std::memory_order_relaxed); }

    // Takes one answer; false when it was refused (no frequency, a round trip that is negative or
    // too long, a zero counter). An answer that contradicts the current line starts over.
    bool AddSample(const EchoSample& sample);

    // Our steady-clock nanoseconds at the given server counter; false while there is no
    // estimate. Never locks.
    bool ToClient(uint64_t serverTicks, int64_t* clientNanoseconds) const;
    // The published estimate (valid false while there is none). Never locks.
    Estimate Current() const;

    // The same conversion on an estimate already read; false when the result would not fit.
    static bool Map(const Estimate& estimate, uint64_t serverTicks, int64_t* clientNanoseconds);

  private:
    void Publish(const Estimate& estimate);
    void Refit(uint64_t frequency);

    const ServerClockMappingSettings settings_;

    std::mutex writerMutex_;  // guards window_, next_, count_ and every Publish
    std::vector<EchoSample> window_;
    size_t next_ = 0;               // where the next answer goes
    size_t count_ = 0;              // answers held
    std::vector<size_t> selected_;  // scratch for the fit; guarded by writerMutex_
    Estimate line_;                 // the last fit, valid or not; guarded by writerMutex_
    bool jumped_ = false;           // the window started over since Reset; writerMutex_

    // The published estimate: sequence_ is odd while a writer changes the fields. Every field is
    // atomic so readers racing a writer read torn values at worst, which the count then rejects.
    std::atomic<uint64_t> frequency_{0};  // written under writerMutex_, read anywhere
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint64_t> publishedFrequency_{0};
    std::atomic<bool> valid_{false};
    std::atomic<uint64_t> serverRef_{0};
    std::atomic<int64_t> clientRef_{0};
    std::atomic<uint64_t> nanosecondsPerTickBits_{0};
    std::atomic<int64_t> roundTrip_{0};
    std::atomic<int> samples_{0};
};
