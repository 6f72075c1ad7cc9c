#pragma once
// The host's own device client (standin::hostDeviceClient()): the devices the scripts define,
// each with its connection to a capture server, its channels, its attached attributes and its
// last take. See HostRuntime.h for what the commands do.

#include <maya/MTime.h>
#include <standin/HostRuntime.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceConnection.h"
#include "DeviceProtocol.h"

namespace standin::detail {

class CaptureDeviceClient : public DeviceClient {
  public:
    MStatus defineServer(const std::string& server, const std::string& device) override;
    MStatus undefineServer(const std::string& device) override;
    MStatus attachChannel(const std::string& device, const std::string& channel,
                          const MObject& node, const std::string& attribute) override;
    MStatus detachDevice(const std::string& device) override;
    MStatus record(const std::string& device, bool on) override;
    MStatus applyTake(const std::string& device) override;
    void evaluate() override;

    // Sends every connected device the quit command and forgets all devices; default time-outs.
    void reset();
    void setTimeouts(const device::ConnectionTimeouts& timeouts);
    bool info(const std::string& device, DeviceInfo* info);

  private:
    struct Attachment {
        std::string channel;
        std::size_t value = 0;  // index in a sample of the whole device
        MObject node;
        std::string attribute;
    };
    struct Take {
        bool present = false;
        double startFrame = 0.0;  // in unit
        MTime::Unit unit = MTime::kFilm;
        double sceneRate = 0.0;                  // frames per second of unit
        double sampleRate = 0.0;                 // samples per second recorded
        std::vector<std::vector<float>> values;  // per channel, as recorded
    };
    struct Device {
        std::string name;
        std::string server;
        device::DeviceConnection connection;
        device::ServerInfo serverInfo;
        device::ChannelLayout layout;
        std::vector<Attachment> attachments;
        std::size_t dataReplies = 0;
        bool recording = false;
        std::int32_t recordBytes = 0;
        double recordRate = 0.0;
        Take pending;  // what the running recording will become
        Take take;
    };

    Device* findLocked(const std::string& device);
    // The same, writing "COMMAND: No device "NAME" is defined." when there is none.
    Device* findOrReportLocked(const std::string& command, const std::string& device);
    // Opens the connection and reads hello, version, information and channels.
    int handshakeLocked(Device& device, std::string* why);
    // One data request; sets the attached attributes from the reply.
    int readDataLocked(Device& device, std::string* why);
    // The connection ended: the error line, and the device stays defined but disconnected.
    void lostLocked(Device& device, const std::string& command, const std::string& why);

    // Guards every field below. Taken by every entry point for its whole run (the device I/O
    // included); the host's lock may be taken inside it, never the other way round.
    std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<Device>> devices_;
    device::ConnectionTimeouts timeouts_;
    bool evaluating_ = false;  // an evaluation is under way (a nested one is skipped)
};

CaptureDeviceClient& captureDeviceClient();

}  // namespace standin::detail
