#pragma once

// A tracking server a session connects to without a network: what it says about itself is set by
// the test, the frames a test pushes into its queue are what the session drains, and what the
// session did with its sources (made, connected, released) stays readable after they are gone.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mediator/TrackingConnection.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameLatency.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/HostInfo.h"
#include "vorlink/TrackingSource.h"

namespace orra::testing {

// The server's answers and a record of the sources made for it. Shared by the test and the
// sources; main thread only (the capture server reads only a source's queue).
struct FakeTracking {
    // What the server says; read when a source connects.
    bool answers = true;
    std::string application = "Halcyra";
    uint8_t version[4] = {3, 1, 0, 0};
    double frameRate = 120.0;            // Hz
    double unitsToMillimeters = 1000.0;  // the server works in metres
    std::vector<std::pair<std::string, int32_t>> rigidBodies = {{"Rig", 4}, {"Boom", 7}};
    // The server went away: a connected source says it is no longer connected.
    bool lost = false;
    // Every frame's latency, while latencyKnown; unknown otherwise.
    bool latencyKnown = false;
    FrameLatency latency;

    // What the session did.
    std::vector<int> connectionTypes;  // of each source made, in order
    int inits = 0;
    int uninits = 0;
    int sourcesAlive = 0;

    // The factory a Mediator is given; each source it makes answers from fake.
    static TrackingConnection::SourceFactory factory(std::shared_ptr<FakeTracking> fake);
};

class FakeTrackingSource : public TrackingSource {
  public:
    FakeTrackingSource(std::shared_ptr<FakeTracking> fake, int connectionType)
        : fake_(std::move(fake)) {
        fake_->connectionTypes.push_back(connectionType);
        ++fake_->sourcesAlive;
    }
    ~FakeTrackingSource() override { --fake_->sourcesAlive; }
    FakeTrackingSource(const FakeTrackingSource&) = delete;
    FakeTrackingSource& operator=(const FakeTrackingSource&) = delete;

    bool Init(const char* /*localAddress*/, const char* /*serverAddress*/,
              HostInfo* hostInfo) override {
        ++fake_->inits;
        connected_ = fake_->answers;
        if (connected_ && hostInfo != nullptr) {
            *hostInfo = HostInfo();
            hostInfo->hostPresent = true;
            std::strncpy(hostInfo->hostApp, fake_->application.c_str(),
                         sizeof hostInfo->hostApp - 1);
            std::memcpy(hostInfo->hostVersion, fake_->version, sizeof hostInfo->hostVersion);
        }
        return connected_;
    }
    void Uninit() override {
        ++fake_->uninits;
        connected_ = false;
    }
    bool IsConnected() override { return connected_ && !fake_->lost; }
    int32_t GetDataDescriptions(DataDescriptions** descriptions) override {
        if (!connected_) {
            return 0;
        }
        descriptions_ = std::make_unique<DataDescriptions>();
        for (const auto& body : fake_->rigidBodies) {
            DataDescription& entry = descriptions_->descriptions[descriptions_->count++];
            entry.type = Descriptor_RigidBody;
            entry.rigidBody = new RigidBodyDescription();  // the table owns its records
            std::strncpy(entry.rigidBody->name, body.first.c_str(),
                         sizeof entry.rigidBody->name - 1);
            entry.rigidBody->id = body.second;
        }
        *descriptions = descriptions_.get();
        return descriptions_->count;
    }
    double RequestFrameRate(bool* answered) override {
        *answered = connected_;
        return connected_ ? fake_->frameRate : kDefaultFrameRate;
    }
    double RequestUnitsToMillimeters(bool* answered) override {
        *answered = connected_;
        return connected_ ? fake_->unitsToMillimeters : kDefaultUnitsToMillimeters;
    }
    void Log(int /*level*/, const char* /*text*/) override {}
    FrameQueue& GetFrameQueue() override { return queue_; }
    bool MeasureLatency(const QueuedFrame& /*frame*/, FrameLatency* latency) const override {
        if (fake_->latencyKnown) {
            *latency = fake_->latency;
        }
        return fake_->latencyKnown;
    }

  private:
    std::shared_ptr<FakeTracking> fake_;
    bool connected_ = false;
    std::unique_ptr<DataDescriptions> descriptions_;
    FrameQueue queue_{500, true, nullptr};
};

inline TrackingConnection::SourceFactory FakeTracking::factory(std::shared_ptr<FakeTracking> fake) {
    return [fake](int connectionType) -> std::unique_ptr<TrackingSource> {
        return std::make_unique<FakeTrackingSource>(fake, connectionType);
    };
}

}  // namespace orra::testing
