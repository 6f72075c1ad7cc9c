#include "vorlink/ServerClockMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
// A reader that meets a writer this many times in a row gives up rather than wait.
constexpr int kReadAttempts = 1000;
// Answers whose round trip is within twice the shortest (plus this) count as fast.
constexpr double kFastSlackNanoseconds = 20000.0;
// Far beyond any counter difference the mapping is asked about; keeps the conversion finite.
constexpr double kMaxMappedNanoseconds = 4e18;

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t Middle(const EchoSample& s) {
    return s.clientSent + (s.clientReceived - s.clientSent) / 2;
}

bool MapChecked(const ServerClockMapping::Estimate& e, uint64_t serverTicks, int64_t* out) {
    const double delta =
        static_cast<double>(static_cast<int64_t>(serverTicks - e.serverRef)) * e.nanosecondsPerTick;
    if (!std::isfinite(delta) || std::fabs(delta) > kMaxMappedNanoseconds) {
        return false;
    }
    *out = e.clientRef + static_cast<int64_t>(std::llround(delta));
    return true;
}

}  // namespace

ServerClockMapping::ServerClockMapping(const ServerClockMappingSettings& settings)
    : settings_(settings),
      window_(static_cast<size_t>(std::max(2, settings.capacity))),
      selected_() {
    selected_.reserve(window_.size());
}

void ServerClockMapping::Reset(uint64_t serverFrequency) {
    std::lock_guard<std::mutex> lock(writerMutex_);
    next_ = 0;
    count_ = 0;
    jumped_ = false;
    frequency_.store(serverFrequency, std::memory_order_relaxed);
    Estimate none;
    none.serverFrequency = serverFrequency;
    Publish(none);
}

bool ServerClockMapping::AddSample(const EchoSample& sample) {
    if (sample.clientSent == 0 || sample.serverTicks == 0 ||
        sample.clientReceived < sample.clientSent) {
        return false;
    }
    const uint64_t roundTrip = sample.clientReceived - sample.clientSent;
    if (static_cast<double>(roundTrip) > settings_.maxRoundTripSeconds * kNanosecondsPerSecond) {
        return false;
    }
    std::lock_guard<std::mutex> lock(writerMutex_);
    const uint64_t frequency = frequency_.load(std::memory_order_relaxed);
    if (frequency == 0) {
        return false;
    }
    // The server read its counter within our round trip: an answer far outside it, by more than
    // the line's own uncertainty, means the server's clock is not the one the line describes.
    if (count_ > 0) {
        int64_t predicted = 0;
        const int64_t middle = static_cast<int64_t>(Middle(sample));
        bool fits = MapChecked(line_, sample.serverTicks, &predicted);
        if (fits) {
            const double age =
                std::fabs(static_cast<double>(middle - line_.clientRef)) / kNanosecondsPerSecond;
            const double tolerance =
                static_cast<double>(roundTrip) / 2.0 +
                (settings_.jumpToleranceSeconds + settings_.jumpTolerancePerSecond * age) *
                    kNanosecondsPerSecond;
            fits = std::fabs(static_cast<double>(middle - predicted)) <= tolerance;
        }
        if (!fits) {
            next_ = 0;
            count_ = 0;
            jumped_ = true;
        }
    }
    window_[next_] = sample;
    next_ = (next_ + 1) % window_.size();
    count_ = std::min(count_ + 1, window_.size());
    Refit(frequency);
    return true;
}

void ServerClockMapping::Refit(uint64_t frequency) {
    const size_t size = window_.size();
    const size_t newestIndex = (next_ + size - 1) % size;
    const uint64_t newest = window_[newestIndex].clientReceived;
    const uint64_t span = static_cast<uint64_t>(settings_.windowSeconds * kNanosecondsPerSecond);

    // The answers still inside the window, oldest first; older ones are dropped for good.
    selected_.clear();
    uint64_t shortest = UINT64_MAX;
    size_t kept = 0;
    for (size_t k = 0; k < count_; ++k) {
        const size_t i = (next_ + size - count_ + k) % size;
        if (window_[i].clientReceived + span < newest) {
            continue;
        }
        ++kept;
        selected_.push_back(i);
        shortest = std::min(shortest, window_[i].clientReceived - window_[i].clientSent);
    }
    count_ = kept;
    const double fast = 2.0 * static_cast<double>(shortest) + kFastSlackNanoseconds;
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(),
                                   [&](size_t i) {
                                       return static_cast<double>(window_[i].clientReceived -
                                                                  window_[i].clientSent) > fast;
                                   }),
                    selected_.end());

    // Fit around the newest fast answer, in seconds of server time against nanoseconds of ours.
    const EchoSample& reference = window_[selected_.back()];
    const uint64_t serverRef = reference.serverTicks;
    const uint64_t clientRef = Middle(reference);
    const double perSecond = static_cast<double>(frequency);
    double sumX = 0.0;
    double sumY = 0.0;
    double minX = 0.0;
    double maxX = 0.0;
    for (size_t i : selected_) {
        const double x =
            static_cast<double>(static_cast<int64_t>(window_[i].serverTicks - serverRef)) /
            perSecond;
        const double y = static_cast<double>(static_cast<int64_t>(Middle(window_[i]) - clientRef));
        sumX += x;
        sumY += y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    const double n = static_cast<double>(selected_.size());
    const double meanX = sumX / n;
    const double meanY = sumY / n;
    double slope = kNanosecondsPerSecond;  // the announced frequency taken as exact
    if (selected_.size() >= 3 && maxX - minX >= settings_.minRateSpanSeconds) {
        double sxx = 0.0;
        double sxy = 0.0;
        for (size_t i : selected_) {
            const double x =
                static_cast<double>(static_cast<int64_t>(window_[i].serverTicks - serverRef)) /
                    perSecond -
                meanX;
            const double y =
                static_cast<double>(static_cast<int64_t>(Middle(window_[i]) - clientRef)) - meanY;
            sxx += x * x;
            sxy += x * y;
        }
        const double fitted = sxy / sxx;
        if (std::isfinite(fitted) &&
            std::fabs(fitted / kNanosecondsPerSecond - 1.0) * 1e6 <= settings_.maxRateErrorPpm) {
            slope = fitted;
        }
    }
    const double intercept = meanY - slope * meanX;

    Estimate line;
    line.serverFrequency = frequency;
    line.serverRef = serverRef;
    line.clientRef =
        static_cast<int64_t>(clientRef) + static_cast<int64_t>(std::llround(intercept));
    line.nanosecondsPerTick = slope / perSecond;
    line.roundTrip = static_cast<int64_t>(shortest);
    line.samples = static_cast<int>(count_);
    // The first answer of a connection is used at once; after a jump a second one has to agree,
    // as the first could be the jump itself.
    line.valid = count_ >= 2 || (count_ == 1 && !jumped_);
    line_ = line;
    Publish(line);
}

void ServerClockMapping::Publish(const Estimate& e) {
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    // Odd first. Each field is stored with release, so a reader that sees any new field also
    // sees the odd count (or a later one) on its second look; no fences (the thread sanitizer
    // does not model them).
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    valid_.store(e.valid, std::memory_order_release);
    publishedFrequency_.store(e.serverFrequency, std::memory_order_release);
    serverRef_.store(e.serverRef, std::memory_order_release);
    clientRef_.store(e.clientRef, std::memory_order_release);
    nanosecondsPerTickBits_.store(Bits(e.nanosecondsPerTick), std::memory_order_release);
    roundTrip_.store(e.roundTrip, std::memory_order_release);
    samples_.store(e.samples, std::memory_order_release);
    sequence_.store(sequence + 2, std::memory_order_release);
}

ServerClockMapping::Estimate ServerClockMapping::Current() const {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1u) != 0) {
            continue;
        }
        Estimate e;
        e.valid = valid_.load(std::memory_order_acquire);
        e.serverFrequency = publishedFrequency_.load(std::memory_order_acquire);
        e.serverRef = serverRef_.load(std::memory_order_acquire);
        e.clientRef = clientRef_.load(std::memory_order_acquire);
        e.nanosecondsPerTick = FromBits(nanosecondsPerTickBits_.load(std::memory_order_acquire));
        e.roundTrip = roundTrip_.load(std::memory_order_acquire);
        e.samples = samples_.load(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
            return e;
        }
    }
    return Estimate();
}

bool ServerClockMapping::ToClient(uint64_t serverTicks, int64_t* clientNanoseconds) const {
    const Estimate e = Current();
    return e.valid && MapChecked(e, serverTicks, clientNanoseconds);
}

bool ServerClockMapping::Map(const Estimate& estimate, uint64_t serverTicks,
                             int64_t* clientNanoseconds) {
    return MapChecked(estimate, serverTicks, clientNanoseconds);
}
