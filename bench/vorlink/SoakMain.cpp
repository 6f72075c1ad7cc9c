// soak_vorlink_client: the tracking client against the simulator for minutes on end, at ten
// times the usual frame rate with a share of malformed datagrams, as the camera update would
// drain it. Reports what was sent, delivered and lost, the malformed datagrams the client
// dropped, and the process's memory from start to end. Not part of the test run: by hand, e.g.
//   nice build/bin/soak_vorlink_client --minutes 10
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VorlinkSimulator.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/VorlinkClient.h"
#include "vorlink/VorlinkInterface.h"

namespace {

constexpr char kServer[] = "127.0.3.252";
constexpr int32_t kStartFrame = 1;

struct Options {
    double minutes = 10.0;
    double rate = 1200.0;  // datagrams per second
    double garbagePercent = 10.0;
};

// Resident and peak resident memory of this process, KiB.
void Memory(long* rss, long* peak) {
    std::ifstream status("/proc/self/status");
    std::string line;
    *rss = *peak = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            *rss = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            *peak = std::atol(line.c_str() + 6);
        }
    }
}

// The client's reasons for dropping a datagram of the data channel, one line each.
std::atomic<uint64_t> gDropped{0};
void CountDrops(int /*level*/, const char* text) {
    if (std::strstr(text, "[Client] Error unpacking frame of data") != nullptr ||
        std::strstr(text, "[Client] Ignoring malformed message") != nullptr ||
        std::strstr(text, "[Client] Received unrecognized data channel message") != nullptr) {
        ++gDropped;
    }
}

// Sees every delivered frame before the interface queues it.
struct Tally {
    VorlinkInterface* tracking = nullptr;
    std::mutex mutex;
    int32_t from = INT32_MAX;   // guarded by mutex: frames below it were sent before counting
    std::vector<uint8_t> seen;  // guarded by mutex: by frame number - from
    uint64_t unique = 0;        // guarded by mutex
    uint64_t duplicates = 0;    // guarded by mutex
    uint64_t strangers = 0;     // guarded by mutex: frames that are not the simulator's
    uint64_t handled = 0;       // guarded by mutex: every frame, counted or not
    int32_t last = 0;           // guarded by mutex

    static void Handle(MocapFrameOfData* frame, void* user) {
        Tally* self = static_cast<Tally*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->handled;
            const int32_t n = frame->frameNumber;
            if (frame->rigidBodyCount != 1 || frame->rigidBodies[0].id != 1 || n < kStartFrame) {
                ++self->strangers;
            } else if (n >= self->from) {
                const size_t index = static_cast<size_t>(n - self->from);
                if (index >= self->seen.size()) {
                    self->seen.resize(std::max(index + 1, self->seen.size() * 2), 0);
                }
                if (self->seen[index]) {
                    ++self->duplicates;
                } else {
                    self->seen[index] = 1;
                    ++self->unique;
                }
                self->last = std::max(self->last, n);
            }
        }
        VorlinkInterface::DataHandler(frame, self->tracking);
    }
};

int Usage() {
    std::fputs(
        "Usage: soak_vorlink_client [--minutes N] [--rate HZ] [--garbage PCT]\n"
        "The tracking client against the in-process simulator (multicast on 127.0.3.252):\n"
        "N minutes (10) at HZ datagrams per second (1200), PCT % of them malformed (10).\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        char* end = nullptr;
        const double value = std::strtod(argv[++i], &end);
        if (end == argv[i] || *end != '\0' || !(value >= 0.0)) {
            return Usage();
        }
        if (option == "--minutes" && value > 0.0) {
            options.minutes = value;
        } else if (option == "--rate" && value > 0.0 && value <= 100000.0) {
            options.rate = value;
        } else if (option == "--garbage" && value <= 100.0) {
            options.garbagePercent = value;
        } else {
            return Usage();
        }
    }

    VorlinkSimulatorOptions sim;
    sim.address = kServer;
    sim.rate = options.rate;
    sim.garbagePercent = options.garbagePercent;
    sim.startFrame = kStartFrame;
    sim.quiet = true;
    VorlinkSimulator simulator(sim);
    if (!simulator.start()) {
        std::fprintf(stderr, "soak: %s\n", simulator.error().c_str());
        return 1;
    }
    auto tracking = std::make_unique<VorlinkInterface>(0);
    VorlinkClient::SetLogHandler(&CountDrops);  // after the interface's discarding handler
    if (!tracking->Init("127.0.0.1", kServer, nullptr)) {
        std::fprintf(stderr, "soak: cannot connect to the simulator\n");
        return 1;
    }
    Tally tally;
    tally.tracking = tracking.get();
    // Sized (and written) for the whole run now, so the bookkeeping does not count as the
    // client's memory growth.
    tally.seen.assign(static_cast<size_t>(options.minutes * 60.0 * options.rate * 1.1) + 10000, 0);
    tracking->GetClient().SetDataHandler(&Tally::Handle, &tally);

    // The camera update's pace: the host timer every 5 ms drains the queue.
    std::atomic<bool> done{false};
    std::atomic<uint64_t> popped{0};
    std::thread consumer([&] {
        auto frame = std::make_unique<QueuedFrame>();
        for (bool last = false; !last;) {
            last = done;  // one more drain after the stream has ended
            FrameQueueLock guard(tracking->GetFrameQueue());
            while (guard.held() && tracking->GetFrameQueue().Pop(frame.get())) {
                ++popped;
            }
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // Counting starts with the next frame the simulator sends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint64_t garbageBase = 0;
    uint64_t framesBase = 0;
    {
        std::lock_guard<std::mutex> lock(tally.mutex);
        framesBase = simulator.framesSent();
        garbageBase = simulator.garbageSent();
        gDropped = 0;
        tally.from = static_cast<int32_t>(kStartFrame + framesBase);
    }

    long rssStart = 0;
    long peakStart = 0;
    Memory(&rssStart, &peakStart);
    std::printf(
        "soak: %.1f min at %.0f datagrams/s, %.1f %% malformed; memory at start %ld KiB "
        "(peak %ld KiB)\n",
        options.minutes, options.rate, options.garbagePercent, rssStart, peakStart);
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    const auto end = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(options.minutes * 60.0));
    int minute = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(std::min(end, started + std::chrono::minutes(minute + 1)));
        ++minute;
        long rss = 0;
        long peak = 0;
        Memory(&rss, &peak);
        std::lock_guard<std::mutex> lock(tally.mutex);
        std::printf("  minute %d: %llu frames delivered, %llu malformed dropped, memory %ld KiB\n",
                    minute, static_cast<unsigned long long>(tally.unique),
                    static_cast<unsigned long long>(gDropped.load()), rss);
        std::fflush(stdout);
    }

    simulator.stop();  // nothing more is sent
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tracking->GetClient().SetDataHandler(nullptr, nullptr);
    done = true;
    consumer.join();
    long rssEnd = 0;
    long peakEnd = 0;
    Memory(&rssEnd, &peakEnd);
    tracking->Uninit();

    std::lock_guard<std::mutex> lock(tally.mutex);
    const uint64_t sent = simulator.framesSent() - framesBase;
    const uint64_t garbage = simulator.garbageSent() - garbageBase;
    const uint64_t lost = sent > tally.unique ? sent - tally.unique : 0;
    std::printf(
        "soak: good frames sent %llu, delivered %llu, lost %llu, duplicated %llu, "
        "foreign %llu\n",
        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(tally.unique),
        static_cast<unsigned long long>(lost), static_cast<unsigned long long>(tally.duplicates),
        static_cast<unsigned long long>(tally.strangers));
    // The queue holds 100 frames and drops the oldest when its consumer is late (a stalled
    // host); on a busy machine some go that way.
    std::printf(
        "soak: frames queued %llu, taken from the queue %llu, dropped by the full queue "
        "%llu\n",
        static_cast<unsigned long long>(tally.handled),
        static_cast<unsigned long long>(popped.load()),
        static_cast<unsigned long long>(
            tally.handled > popped.load() ? tally.handled - popped.load() : 0));
    std::printf("soak: malformed datagrams sent %llu, dropped by the client %llu\n",
                static_cast<unsigned long long>(garbage),
                static_cast<unsigned long long>(gDropped.load()));
    std::printf("soak: memory at start %ld KiB, at end %ld KiB (peak %ld KiB)\n", rssStart, rssEnd,
                peakEnd);
    const bool ok =
        lost == 0 && tally.duplicates == 0 && tally.strangers == 0 && gDropped.load() == garbage;
    std::printf("soak: %s\n",
                ok ? "every good frame arrived, every malformed datagram dropped" : "FAILED");
    return ok ? 0 : 1;
}
