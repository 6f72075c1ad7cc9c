// The frame path's cost against a plain poll-and-receive loop on the same stream: the receiving
// thread's CPU per frame, the interface's data handler alone, and a connected client's resident
// memory. Each figure is printed beside its goal and a verdict.
//
//   bench_vorlink_frame_path [--frame_path_seconds=S]   (S of stream per body count, default 20)
//
// The memory of a client and of the plain loop is read in a fresh process each (this program run
// again with --rss-child=client|plain), so that neither carries the benchmark's own allocations.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "VorlinkSimulator.h"
#include "platform/net/UdpSocket.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/UnpackFrame.h"
#include "vorlink/VorlinkInterface.h"
#include "vorlink/VorlinkMessages.h"

namespace {

// The goals of the frame path.
constexpr double kMaxThreadCpuRatio = 1.1;    // receiving thread against the plain loop
constexpr double kMaxHandlerMicros = 0.5;     // VorlinkInterface::DataHandler per frame
constexpr double kMaxClientResidentMb = 5.0;  // a connected client's VmRSS

constexpr char kServer[] = "127.0.3.251";
constexpr double kStreamRate = 1000.0;

double gSeconds = 20.0;          // of stream per body count, both sides together
double gMemorySeconds = 2.0;     // each memory child runs this long
long gHandlerCalls = 2'000'000;  // data handler calls per body count
constexpr auto kSettle = std::chrono::milliseconds(50);

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

uint64_t ThreadCpuNanoseconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

VorlinkSimulatorOptions StreamOptions(int bodies) {
    VorlinkSimulatorOptions options;
    options.address = kServer;
    options.rate = kStreamRate;
    options.quiet = true;
    options.bodies.clear();
    for (int i = 1; i <= bodies; ++i) {
        options.bodies.push_back(SimulatedBody{"Body" + std::to_string(i), i});
    }
    return options;
}

// Sits in front of the interface's data handler: learns the receiving thread's CPU clock on the
// first frame and counts frames, nothing more.
struct ThreadProbe {
    VorlinkInterface* tracking = nullptr;
    std::atomic<bool> clockKnown{false};
    clockid_t clock{};  // written once before clockKnown is set
    std::atomic<uint64_t> frames{0};

    static void Handle(MocapFrameOfData* frame, void* user) {
        ThreadProbe* self = static_cast<ThreadProbe*>(user);
        if (!self->clockKnown.load(std::memory_order_relaxed)) {
            if (pthread_getcpuclockid(pthread_self(), &self->clock) == 0) {
                self->clockKnown.store(true, std::memory_order_release);
            }
        }
        self->frames.fetch_add(1, std::memory_order_relaxed);
        VorlinkInterface::DataHandler(frame, self->tracking);
    }
};

struct CpuTally {
    uint64_t nanoseconds = 0;
    uint64_t frames = 0;
    uint64_t foreign = 0;  // datagrams of other senders taken meanwhile (plain loop only)
    double MicrosPerFrame() const {
        return frames > 0 ? static_cast<double>(nanoseconds) / 1000.0 / frames : 0.0;
    }
};

// Drains the queue every 5 ms, as the host's timer does in a live session. Its CPU is its own
// thread's, not the receiving thread's.
class Drainer {
  public:
    explicit Drainer(FrameQueue& queue) : queue_(queue), thread_([this] { Run(); }) {}
    ~Drainer() {
        stop_ = true;
        thread_.join();
    }
    Drainer(const Drainer&) = delete;
    Drainer& operator=(const Drainer&) = delete;

  private:
    void Run() {
        QueuedFrame frame;
        while (!stop_) {
            {
                FrameQueueLock guard(queue_);
                while (guard.held() && queue_.Pop(&frame)) {
                    benchmark::DoNotOptimize(frame.frameNumber);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    FrameQueue& queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The client: connect, let frames flow through the data handler while the queue is drained as
// in a session, read the receiving thread's CPU clock over the measured stretch, disconnect.
bool ClientPhase(std::chrono::milliseconds length, VorlinkInterface* tracking, CpuTally* tally) {
    ThreadProbe probe;
    probe.tracking = tracking;
    if (!tracking->Init("127.0.0.1", kServer, nullptr)) {
        return false;
    }
    Drainer drainer(tracking->GetFrameQueue());
    tracking->GetClient().SetDataHandler(&ThreadProbe::Handle, &probe);
    std::this_thread::sleep_for(kSettle);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!probe.clockKnown.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool ok = probe.clockKnown.load(std::memory_order_acquire);
    if (ok) {
        const uint64_t cpu0 = ThreadCpuNanoseconds(probe.clock);
        const uint64_t frames0 = probe.frames.load();
        std::this_thread::sleep_for(length);
        const uint64_t cpu1 = ThreadCpuNanoseconds(probe.clock);
        const uint64_t frames1 = probe.frames.load();
        tally->nanoseconds += cpu1 - cpu0;
        tally->frames += frames1 - frames0;
    }
    tracking->GetClient().SetDataHandler(nullptr, nullptr);
    tracking->Uninit();
    return ok;
}

// The floor: a plain socket on the same group and port, waiting, receiving and unpacking the
// server's frames, nothing else.
class PlainLoop {
  public:
    bool Open() {
        uint32_t group = 0;
        uint32_t local = 0;
        orra::platform::ParseIpv4("239.255.42.99", &group);
        orra::platform::ParseIpv4("127.0.0.1", &local);
        orra::platform::ParseIpv4(kServer, &server_);
        if (!socket_.Open() || !socket_.SetReuseAddress(true) || !socket_.Bind(group, 1511) ||
            !socket_.JoinMulticastGroup(group, local)) {
            return false;
        }
        socket_.SetReceiveBufferSize(1 << 20);
        return true;
    }

    // Receives until end; true for each frame unpacked.
    template <typename OnFrame>
    void Run(std::chrono::steady_clock::time_point end, OnFrame onFrame) {
        const uint8_t version[4] = {3, 0, 0, 0};
        while (std::chrono::steady_clock::now() < end) {
            if (socket_.WaitReadable(std::chrono::milliseconds(100)) <= 0) {
                continue;
            }
            uint32_t from = 0;
            long received = socket_.ReceiveFrom(buffer_.data(), buffer_.size(), &from, nullptr);
            if (received >= 0 && from != server_) {
                ++foreign_;
            }
            uint16_t id = 0;
            uint16_t bytes = 0;
            if (received < 0 || from != server_ ||
                !ReadMessageHeader(buffer_.data(), static_cast<size_t>(received), &id, &bytes) ||
                id != VLK_FRAMEOFDATA ||
                UnpackFrame(buffer_.data() + kMessageHeaderBytes, bytes, version, frame_.get()) ==
                    kUnpackFrameFailed) {
                continue;
            }
            onFrame(*frame_);
        }
    }

    // Datagrams from other senders on the group (other simulators on this machine).
    uint64_t Foreign() const { return foreign_; }

  private:
    orra::platform::UdpSocket socket_;
    uint32_t server_ = 0;
    uint64_t foreign_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kMessageBufferBytes);
    std::unique_ptr<MocapFrameOfData> frame_ = std::make_unique<MocapFrameOfData>();
};

bool PlainPhase(std::chrono::milliseconds length, CpuTally* tally) {
    PlainLoop loop;
    if (!loop.Open()) {
        return false;
    }
    const auto measured = std::chrono::steady_clock::now() + kSettle;
    loop.Run(measured, [](const MocapFrameOfData&) {});
    const uint64_t cpu0 = ThreadCpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    uint64_t frames = 0;
    loop.Run(measured + length, [&frames](const MocapFrameOfData& frame) {
        benchmark::DoNotOptimize(frame.rigidBodies[0].qw);
        ++frames;
    });
    tally->nanoseconds += ThreadCpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    tally->frames += frames;
    tally->foreign += loop.Foreign();
    return true;
}

// The simulator at 1000 Hz with 1 or 50 bodies: the receiving thread's CPU per frame against
// the plain loop's. The two take turns in short phases, each going first every other round, so
// both meet the same load. On a shared machine of two cores the totals move by 10 % and more
// from run to run with what else runs; the goal is judged on the median of the rounds' ratios,
// each round's two phases being a quarter second apart.
void BM_ReceivingThreadCpu(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    for (auto _ : state) {
        VorlinkSimulator simulator(StreamOptions(bodies));
        if (!simulator.start()) {
            state.SkipWithError(simulator.error().c_str());
            return;
        }
        const int rounds = std::max(2, static_cast<int>(gSeconds * 2.0));
        const auto phase =
            std::chrono::milliseconds(static_cast<int64_t>(gSeconds * 1000.0 / (2 * rounds)));
        auto tracking = std::make_unique<VorlinkInterface>(0);
        CpuTally client;
        CpuTally plain;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            CpuTally clientRound;
            CpuTally plainRound;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0)) {
                    if (!ClientPhase(phase, tracking.get(), &clientRound)) {
                        state.SkipWithError("cannot connect to the simulator");
                        return;
                    }
                } else if (!PlainPhase(phase, &plainRound)) {
                    state.SkipWithError("cannot open the plain multicast socket");
                    return;
                }
            }
            if (clientRound.frames > 0 && plainRound.frames > 0) {
                ratios.push_back(clientRound.MicrosPerFrame() / plainRound.MicrosPerFrame());
            }
            client.nanoseconds += clientRound.nanoseconds;
            client.frames += clientRound.frames;
            plain.nanoseconds += plainRound.nanoseconds;
            plain.frames += plainRound.frames;
            plain.foreign += plainRound.foreign;
        }
        simulator.stop();
        const double clientUs = client.MicrosPerFrame();
        const double plainUs = plain.MicrosPerFrame();
        const double ratio = plainUs > 0.0 ? clientUs / plainUs : 0.0;
        double median = 0.0;
        if (!ratios.empty()) {
            const auto middle = ratios.begin() + static_cast<long>(ratios.size() / 2);
            std::nth_element(ratios.begin(), middle, ratios.end());
            median = *middle;
        }
        state.counters["client_us"] = clientUs;
        state.counters["plain_us"] = plainUs;
        state.counters["ratio"] = ratio;
        state.counters["median_ratio"] = median;
        std::printf(
            "receiving thread CPU, %d bod%s at %.0f Hz, %d alternating rounds: client %.2f us "
            "per frame (%llu frames), plain loop %.2f us (%llu frames, %llu datagrams of other "
            "senders), ratio of totals %.3f, median of the rounds' ratios %.3f; goal <= %.1f: "
            "%s\n",
            bodies, bodies == 1 ? "y" : "ies", kStreamRate, rounds, clientUs,
            static_cast<unsigned long long>(client.frames), plainUs,
            static_cast<unsigned long long>(plain.frames),
            static_cast<unsigned long long>(plain.foreign), ratio, median, kMaxThreadCpuRatio,
            Verdict(median > 0.0 && median <= kMaxThreadCpuRatio));
    }
}
BENCHMARK(BM_ReceivingThreadCpu)
    ->Arg(1)
    ->Arg(50)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The data handler alone, on the frames the receiving thread would hand it (no log file open, the
// queue full and dropping its oldest frame, as when the consumer is between two drains).
void BM_DataHandler(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    for (auto _ : state) {
        VorlinkInterface tracking(0);
        auto frame = std::make_unique<MocapFrameOfData>();
        frame->rigidBodyCount = bodies;
        for (int i = 0; i < bodies; ++i) {
            RigidBodyData& body = frame->rigidBodies[i];
            body.id = i + 1;
            body.x = 0.1f * i;
            body.qw = 1.0f;
        }
        frame->hostStamps[0] = 1;
        frame->hostStamps[2] = 2;
        for (int i = 0; i < VorlinkInterface::kQueueCapacity * 2; ++i) {
            frame->frameNumber = i;
            VorlinkInterface::DataHandler(frame.get(), &tracking);
        }
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < gHandlerCalls; ++i) {
            frame->frameNumber = static_cast<int32_t>(i);
            VorlinkInterface::DataHandler(frame.get(), &tracking);
        }
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            static_cast<double>(gHandlerCalls);
        state.counters["handler_us"] = micros;
        std::printf("data handler, %d bod%s: %.3f us per frame (%ld calls); goal < %.1f: %s\n",
                    bodies, bodies == 1 ? "y" : "ies", micros, gHandlerCalls, kMaxHandlerMicros,
                    Verdict(micros < kMaxHandlerMicros));
    }
}
BENCHMARK(BM_DataHandler)->Arg(1)->Arg(50)->Iterations(1)->UseRealTime();

// VmRSS of this process in kB, or -1.
long ResidentKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

// The child's side: a connected client (or the plain loop) receiving frames for gMemorySeconds,
// then its VmRSS and frame count on standard output.
int MemoryChild(const std::string& kind) {
    const auto length = std::chrono::milliseconds(static_cast<int64_t>(gMemorySeconds * 1000.0));
    uint64_t frames = 0;
    long kb = -1;
    if (kind == "client") {
        auto tracking = std::make_unique<VorlinkInterface>(0);
        ThreadProbe probe;
        probe.tracking = tracking.get();
        if (!tracking->Init("127.0.0.1", kServer, nullptr)) {
            return 1;
        }
        tracking->GetClient().SetDataHandler(&ThreadProbe::Handle, &probe);
        std::this_thread::sleep_for(length);
        kb = ResidentKb();
        frames = probe.frames.load();
        tracking->GetClient().SetDataHandler(nullptr, nullptr);
        tracking->Uninit();
    } else if (kind == "plain") {
        PlainLoop loop;
        if (!loop.Open()) {
            return 1;
        }
        loop.Run(std::chrono::steady_clock::now() + length,
                 [&frames](const MocapFrameOfData&) { ++frames; });
        kb = ResidentKb();
    } else {
        return 2;
    }
    std::printf("%ld %llu\n", kb, static_cast<unsigned long long>(frames));
    return 0;
}

// Runs this program again as a memory child; its VmRSS in kB and frames, false on failure.
bool RunMemoryChild(const char* kind, long* kb, unsigned long long* frames) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const std::string kindArg = std::string("--rss-child=") + kind;
    const std::string secondsArg = "--rss-seconds=" + std::to_string(gMemorySeconds);
    char* const argv[] = {const_cast<char*>("bench_vorlink_frame_path"),
                          const_cast<char*>(kindArg.c_str()), const_cast<char*>(secondsArg.c_str()),
                          nullptr};
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char chunk[128];
    ssize_t got = 0;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(output.c_str(), "%ld %llu", kb, frames) == 2 && *kb > 0;
}

void BM_ConnectedResidentMemory(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    for (auto _ : state) {
        VorlinkSimulator simulator(StreamOptions(bodies));
        if (!simulator.start()) {
            state.SkipWithError(simulator.error().c_str());
            return;
        }
        long clientKb = 0;
        long plainKb = 0;
        unsigned long long clientFrames = 0;
        unsigned long long plainFrames = 0;
        const bool ok = RunMemoryChild("client", &clientKb, &clientFrames) &&
                        RunMemoryChild("plain", &plainKb, &plainFrames);
        simulator.stop();
        if (!ok) {
            state.SkipWithError("a memory child failed");
            return;
        }
        const double clientMb = clientKb / 1024.0;
        const double plainMb = plainKb / 1024.0;
        state.counters["client_mb"] = clientMb;
        state.counters["plain_mb"] = plainMb;
        std::printf(
            "resident memory, %d bod%s: connected client %.1f MB (%llu frames), plain loop %.1f MB "
            "(%llu frames); goal client < %.1f MB: %s\n",
            bodies, bodies == 1 ? "y" : "ies", clientMb, clientFrames, plainMb, plainFrames,
            kMaxClientResidentMb, Verdict(clientMb < kMaxClientResidentMb));
    }
}
BENCHMARK(BM_ConnectedResidentMemory)->Arg(1)->Arg(50)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frame_path_seconds=", 21) == 0) {
            gSeconds = std::max(1.0, std::atof(argv[i] + 21));
        } else if (std::strncmp(argv[i], "--rss-seconds=", 14) == 0) {
            gMemorySeconds = std::max(0.2, std::atof(argv[i] + 14));
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rss-child=", 12) == 0) {
            return MemoryChild(argv[i] + 12);
        }
    }
    if (orra::bench::IsSmokeRun(argc, argv)) {
        gSeconds = 1.0;
        gMemorySeconds = 0.5;
        gHandlerCalls = 20'000;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
