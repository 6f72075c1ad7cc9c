#include "mediator/TrackingConnection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "pose/PosePipeline.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/FrameQueueLock.h"
#include "vorlink/HostInfo.h"
#include "vorlink/VorlinkInterface.h"

namespace {

constexpr std::size_t kMaxRigidBodyNameLength = 255;

// A fixed text field from the wire, up to its first zero or its end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N], std::size_t limit = N) {
    const std::size_t bound = limit < N ? limit : N;
    return std::string_view(field, strnlen(field, bound));
}

// Runs one queue operation under the queue's lock; skipped when the lock is busy, as every other
// user of the queue does.
template <typename Operation>
void underQueueLock(FrameQueue& queue, Operation operation) {
    FrameQueueLock guard(queue);
    if (guard.held()) {
        operation();
    }
}

bool isUsableRate(double value) {
    return std::isfinite(value) && value > 0.0;
}

}  // namespace

TrackingConnection::TrackingConnection(SourceFactory factory) : factory_(std::move(factory)) {
    if (!factory_) {
        factory_ = [](int connectionType) -> std::unique_ptr<TrackingSource> {
            return std::make_unique<VorlinkInterface>(connectionType);
        };
    }
}

TrackingConnection::~TrackingConnection() {
    // A connection left open would keep the client's threads running into an unloaded library.
    if (source_) {
        source_->Uninit();
    }
}

int TrackingConnection::connect(const std::string& serverAddress, const std::string& localAddress,
                                int connectionType) {
    if (!source_) {
        source_ = factory_(connectionType);
    } else if (source_->IsConnected()) {
        // The source keeps the connection type it was made with; disconnect() drops it.
        source_->Uninit();
    }
    HostInfo hostInfo;
    if (!source_->Init(localAddress.c_str(), serverAddress.c_str(), &hostInfo) ||
        !hostInfo.hostPresent) {
        source_->Uninit();
        return kNoAnswer;
    }
    source_->Log(1, "Getting Data Descriptions...");
    if (refreshRigidBodies() == 0) {
        source_->Uninit();
        return kNoRigidBodies;
    }
    // Frames that arrived while the lists were read predate the session.
    flushFrameQueue();

    // An answer of 0, a negative or a non-number would stop the camera's rate limit and the
    // controller polls for good; such an answer counts as no answer.
    ServerSnapshot said;
    bool answered = false;
    const double rate = source_->RequestFrameRate(&answered);
    if (answered && isUsableRate(rate)) {
        said.frameRate = rate;
    }
    answered = false;
    const double units = source_->RequestUnitsToMillimeters(&answered);
    if (answered && isUsableRate(units)) {
        said.unitsToMillimeters = units;
    }
    said.application = std::string(fieldText(hostInfo.hostApp));
    std::copy(std::begin(hostInfo.hostVersion), std::end(hostInfo.hostVersion),
              said.applicationVersion);
    said.clockFrequency = hostInfo.connectionInfoValid ? hostInfo.clockFrequency : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_ = said;
    return 0;
}

void TrackingConnection::disconnect() {
    if (source_) {
        source_->Uninit();
        source_.reset();
    }
    rigidBodyNames_.clear();
    rigidBodyIds_.clear();
}

bool TrackingConnection::isConnected() const {
    return source_ && source_->IsConnected();
}

ServerSnapshot TrackingConnection::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

int32_t TrackingConnection::rigidBodyId(const std::string& name) const {
    const auto found = rigidBodyIds_.find(name);
    return found != rigidBodyIds_.end() ? found->second : -1;
}

int TrackingConnection::refreshRigidBodies() {
    if (!source_) {
        return 0;
    }
    rigidBodyNames_.clear();
    rigidBodyIds_.clear();
    DataDescriptions* descriptions = nullptr;
    const int32_t count = source_->GetDataDescriptions(&descriptions);
    if (count <= 0 || descriptions == nullptr) {
        return 0;
    }
    const int32_t entries = std::min({count, descriptions->count, kMaxDataDescriptions});
    for (int32_t i = 0; i < entries; ++i) {
        const DataDescription& description = descriptions->descriptions[i];
        if (description.type != Descriptor_RigidBody || description.rigidBody == nullptr) {
            continue;
        }
        const std::string name(fieldText(description.rigidBody->name, kMaxRigidBodyNameLength));
        rigidBodyNames_.push_back(name);
        rigidBodyIds_[name] = description.rigidBody->id;
    }
    return static_cast<int>(rigidBodyNames_.size());
}

void TrackingConnection::flushFrameQueue() {
    if (!source_) {
        return;
    }
    // Paused first, so the receiving thread cannot refill the queue between the clear and the
    // first frame the caller wants.
    FrameQueue& queue = source_->GetFrameQueue();
    underQueueLock(queue, [&] { queue.SetPaused(true); });
    underQueueLock(queue, [&] { queue.Clear(); });
    underQueueLock(queue, [&] { queue.SetPaused(false); });
}
