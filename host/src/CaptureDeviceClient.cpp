/*
 * Implements the host's device client: every defined device owns a connection to a capture server,
 * opened by a handshake that reads its hello, protocol version, server information and channel
 * layout. Attachments bind one value of a device sample to a node attribute; evaluate sends each
 * connected device a data request and writes the values into those attributes, or only drains the
 * connection when nothing is attached. Recording asks the server to buffer a sized number of
 * bytes, stopping fetches the buffered samples into the device's take, and applyTake keys
 * animation curves from that take. Every public entry point holds the recursive mutex_ for its
 * whole run, and a failed exchange closes the connection while the device stays defined.
 */
#include "CaptureDeviceClient.h"

#include <maya/MAnimControl.h>
#include <maya/MFnAnimCurve.h>
#include <maya/MFnDependencyNode.h>

#include "HostState.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace standin::detail {
namespace {

using device::ChannelLayout;

// A take holds this many seconds of samples at most; the record buffer is sized for it.
constexpr double kTakeSeconds = 600.0;
// Keys per attribute one take may write (a scene rate far above the record rate repeats each
// sample on many frames).
constexpr std::size_t kMostKeysPerAttribute = 1000000;
// Frames that fall exactly on a sample must not lose it to rounding.
constexpr double kFrameTolerance = 1e-9;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void errorLine(const std::string& text) {
    addOutput(OutputKind::Error, text);
}

// The curve driving node.attribute, or a new one; null when neither can be had.
MObject curveFor(const MObject& node, const std::string& attribute) {
    {
        // The host lock is held only inside this block, so it is already released when the
        // function-set calls below run.
        HostState& host = state();
        Lock lock(host.mutex);
        Node* found = host.scene.find(node);
        if (found == nullptr) {
            return MObject();
        }
        // An existing driving curve is reused; if the recorded curve no longer exists, null is
        // returned rather than a new curve being made.
        auto driven = found->drivenBy.find(attribute);
        if (driven != found->drivenBy.end()) {
            Node* curve = host.scene.find(driven->second);
            return curve != nullptr ? objectOf(*curve) : MObject();
        }
    }
    MStatus status;
    const MObject attr = MFnDependencyNode(node).attribute(attribute.c_str(), &status);
    if (!status) {
        return MObject();
    }
    MFnAnimCurve curve;
    // Creates a curve connected to drive the attribute, with no modifier; a failed status gives
    // null, which applyTake reports as "Cannot key".
    const MObject created = curve.create(node, attr, nullptr, &status);
    return status ? created : MObject();
}

}  // namespace

// A function-local static: one client for the process, built on the first call.
CaptureDeviceClient& captureDeviceClient() {
    static CaptureDeviceClient client;
    return client;
}

CaptureDeviceClient::Device* CaptureDeviceClient::findLocked(const std::string& device) {
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second.get();
}

CaptureDeviceClient::Device* CaptureDeviceClient::findOrReportLocked(const std::string& command,
                                                                     const std::string& device) {
    Device* found = findLocked(device);
    if (found == nullptr) {
        errorLine(command + ": No device " + quoted(device) + " is defined.");
    }
    return found;
}

void CaptureDeviceClient::lostLocked(Device& device, const std::string& command,
                                     const std::string& why) {
    // Clearing recording means a later recordDevice reports the device as disconnected instead of
    // trying to stop; the last take is kept.
    device.connection.close();
    device.recording = false;
    errorLine(command + ": Data server " + quoted(device.server) + " of device " +
              quoted(device.name) + ": " + why + ". The device is disconnected.");
}

int CaptureDeviceClient::handshakeLocked(Device& device, std::string* why) {
    const std::string server = device.server;
    // The handler copies the server name so it never refers to the device; only messages of
    // severity 3 or more become warning lines.
    device.connection.onMessage([server](const device::ServerMessage& message) {
        // Information reports come with every data request; only trouble is worth a line.
        if (message.severity >= 3) {
            addOutput(OutputKind::Warning,
                      "Data server " + quoted(server) + " reports: " + message.text);
        }
    });
    if (device.connection.open(device.server, timeouts_, why) != 0) {
        return -1;
    }
    std::vector<std::uint8_t> reply;
    // Each exchange names the largest reply it accepts (4 bytes here); the steps run in order and
    // the first failure returns -1 with *why set by that step.
    if (device.connection.exchange(device::kCodeHello,
                                   device::helloPayload(device.name, device.server), 4, &reply,
                                   why) != 0 ||
        device::readHello(reply.data(), reply.size(), why) != 0) {
        return -1;
    }
    std::int32_t version = 0;
    if (device.connection.exchange(device::kCodeVersion,
                                   device::versionPayload(device::kProtocolVersion), 8, &reply,
                                   why) != 0 ||
        device::readVersion(reply.data(), reply.size(), &version, why) != 0) {
        return -1;
    }
    // A readable but different version still fails, e.g. a server at 2 against a host at 3 gives
    // "it speaks protocol version 2, the host 3".
    if (version != device::kProtocolVersion) {
        *why = "it speaks protocol version " + std::to_string(version) + ", the host " +
               std::to_string(device::kProtocolVersion);
        return -1;
    }
    if (device.connection.exchange(device::kCodeInfo, {}, device::kInfoPayloadBytes, &reply, why) !=
            0 ||
        device::readInfo(reply.data(), reply.size(), &device.serverInfo, why) != 0) {
        return -1;
    }
    if (device.connection.exchange(device::kCodeChannels, {}, device::kMaxLayoutReplyBytes, &reply,
                                   why) != 0 ||
        device::readChannelInfo(reply.data(), reply.size(), &device.layout, why) != 0) {
        return -1;
    }
    return 0;
}

MStatus CaptureDeviceClient::defineServer(const std::string& server, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A duplicate is rejected before any connection is opened.
    if (findLocked(name) != nullptr) {
        errorLine("defineDataServer: Device " + quoted(name) + " is already defined.");
        return MStatus::kFailure;
    }
    auto device = std::make_unique<Device>();
    device->name = name;
    device->server = server;
    std::string why;
    if (handshakeLocked(*device, &why) != 0) {
        device->connection.close();
        errorLine("defineDataServer: Cannot define device " + quoted(name) + " on data server " +
                  quoted(server) + ": " + why + ".");
        return MStatus::kFailure;
    }
    // The device is inserted only after a full handshake, so a failed define leaves devices_
    // unchanged.
    devices_[name] = std::move(device);
    return MStatus::kSuccess;
}

MStatus CaptureDeviceClient::undefineServer(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Errors from here carry the "defineDataServer" command name.
    Device* device = findOrReportLocked("defineDataServer", name);
    if (device == nullptr) {
        return MStatus::kFailure;
    }
    // Quit is sent before erase destroys the device together with its connection.
    device->connection.quit();
    devices_.erase(name);
    return MStatus::kSuccess;
}

MStatus CaptureDeviceClient::attachChannel(const std::string& name, const std::string& channel,
                                           const MObject& node, const std::string& attribute) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device* device = findOrReportLocked("attachDeviceAttr", name);
    if (device == nullptr) {
        return MStatus::kFailure;
    }
    const device::Channel* found = device->layout.find(channel);
    // The channel must exist and carry values; the message adds " with values." when the channel
    // exists but is empty.
    if (found == nullptr || found->valueCount == 0) {
        errorLine("attachDeviceAttr: Device " + quoted(name) + " has no channel " +
                  quoted(channel) + (found != nullptr ? " with values." : "."));
        return MStatus::kFailure;
    }
    // An attribute takes one channel: attaching it again moves it.
    const std::uint64_t nodeId = ObjectAccess::id(node);
    // Matching uses the node id and attribute name across every device, so attaching node.attr to
    // device A and then to device B leaves only B's attachment.
    for (auto& entry : devices_) {
        auto& list = entry.second->attachments;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Attachment& a) {
                                      return ObjectAccess::id(a.node) == nodeId &&
                                             a.attribute == attribute;
                                  }),
                   list.end());
    }
    // The attachment always takes the channel's first value, as an index into the whole-device
    // sample.
    device->attachments.push_back({channel, found->firstValue, node, attribute});
    return MStatus::kSuccess;
}

MStatus CaptureDeviceClient::detachDevice(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device* device = findOrReportLocked("detachDeviceAttr", name);
    if (device == nullptr) {
        return MStatus::kFailure;
    }
    device->attachments.clear();
    return MStatus::kSuccess;
}

int CaptureDeviceClient::readDataLocked(Device& device, std::string* why) {
    std::vector<std::uint8_t> reply;
    std::vector<float> values;
    if (device.connection.exchange(device::kCodeData, {}, device.layout.dataReplyBytes, &reply,
                                   why) != 0 ||
        device::readData(device.layout, reply.data(), reply.size(), &values, why) != 0) {
        return -1;
    }
    // Counted only after the reply was read successfully; record relies on this count to know
    // whether the server has laid out its values.
    ++device.dataReplies;
    auto& list = device.attachments;
    // An attachment whose node was deleted goes with it.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Attachment& a) {
                                  // values is indexed by the attachment's whole-device value
                                  // index; a false return from setAttribute drops the attachment.
                                  return !setAttribute(a.node, a.attribute, values[a.value]);
                              }),
               list.end());
    return 0;
}

MStatus CaptureDeviceClient::record(const std::string& name, bool on) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string command = "recordDevice";
    // Checks run in order: device defined, connection open, then the requested state differs from
    // the current one.
    Device* device = findOrReportLocked(command, name);
    if (device == nullptr) {
        return MStatus::kFailure;
    }
    if (!device->connection.isOpen()) {
        errorLine(command + ": Device " + quoted(name) + " is disconnected.");
        return MStatus::kFailure;
    }
    if (on == device->recording) {
        errorLine(command + ": Device " + quoted(name) +
                  (on ? " is already recording." : " is not recording."));
        return MStatus::kFailure;
    }
    const ChannelLayout& layout = device->layout;
    std::string why;
    if (!on) {
        // Cleared before the exchange, so a failed stop leaves the device neither recording nor
        // connected.
        device->recording = false;
        std::vector<std::uint8_t> reply;
        std::vector<std::vector<float>> values;
        // The reply is bounded by the buffer size sent at start, which is kept in recordBytes.
        if (device->connection.exchange(device::kCodeStopRecord, {},
                                        device::maxRecordedReplyBytes(layout, device->recordBytes),
                                        &reply, &why) != 0 ||
            device::readRecorded(layout, device->recordBytes, reply.data(), reply.size(), &values,
                                 &why) != 0) {
            lostLocked(*device, command, why);
            return MStatus::kFailure;
        }
        // The take is replaced only on a successful stop; until then the previous take stays
        // usable.
        device->take = device->pending;
        device->take.values = std::move(values);
        device->take.present = true;
        return MStatus::kSuccess;
    }

    const MTime::Unit unit = MTime::uiUnit();
    // The rate comes from the scene's UI time unit; a unit without a frame rate cannot be recorded
    // against.
    const double sceneRate = unitsPerSecond(unit);
    if (sceneRate <= 0.0) {
        errorLine(command + ": The scene's time unit has no frame rate.");
        return MStatus::kFailure;
    }
    if (layout.valuesPerSample == 0) {
        errorLine(command + ": Device " + quoted(name) + " has no values to record.");
        return MStatus::kFailure;
    }
    // The server lays out its values at its first data reply and cannot record before it.
    if (device->dataReplies == 0 && readDataLocked(*device, &why) != 0) {
        lostLocked(*device, command, why);
        return MStatus::kFailure;
    }
    // Example: scene rate 24 within the server's range gives 24 samples a second; 6 values per
    // sample make 24 bytes a sample; 600 seconds give 14400 samples, 345600 bytes, unless the
    // record buffer limit allows fewer whole samples.
    const double expectedRate = std::clamp(sceneRate, layout.lowestRate, layout.highestRate);
    const double sampleBytes = 4.0 * static_cast<double>(layout.valuesPerSample);
    const double samples = std::min(std::ceil(expectedRate * kTakeSeconds),
                                    std::floor(device::kMaxRecordBufferBytes / sampleBytes));
    if (samples < 1.0) {
        errorLine(command + ": A sample of device " + quoted(name) + " is too large to record.");
        return MStatus::kFailure;
    }
    // samples is a whole number, so bytes always holds a whole number of samples.
    const auto bytes = static_cast<std::int32_t>(samples * sampleBytes);
    std::vector<std::uint8_t> reply;
    double rate = 0.0;
    if (device->connection.exchange(device::kCodeStartRecord,
                                    device::startRecordPayload(sceneRate, bytes), 8, &reply,
                                    &why) != 0 ||
        device::readStartRecord(layout, reply.data(), reply.size(), &rate, &why) != 0) {
        lostLocked(*device, command, why);
        return MStatus::kFailure;
    }
    device->recording = true;
    device->recordBytes = bytes;
    device->recordRate = rate;
    device->pending = Take();
    device->pending.unit = unit;
    // The start frame is the current time in the same unit the keys are later made in.
    device->pending.startFrame = MAnimControl::currentTime().as(unit);
    device->pending.sceneRate = sceneRate;
    device->pending.sampleRate = rate;
    return MStatus::kSuccess;
}

MStatus CaptureDeviceClient::applyTake(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device* device = findOrReportLocked("applyTake", name);
    if (device == nullptr) {
        return MStatus::kFailure;
    }
    const Take& take = device->take;
    if (!take.present) {
        errorLine("applyTake: Device " + quoted(name) + " has no take.");
        return MStatus::kFailure;
    }
    MStatus result = MStatus::kSuccess;
    // For each attachment, keys are placed one per scene frame from startFrame until the sample
    // index runs past the recorded samples; a failing attachment is reported and the rest still
    // run.
    for (const Attachment& attachment : device->attachments) {
        const std::string target = nodeName(attachment.node) + "." + attachment.attribute;
        // Attaching checked the channel; the take holds one value list per channel, in order.
        const device::Channel& channel = *device->layout.find(attachment.channel);
        // take.values holds one list per channel in layout order, so the channel's position in the
        // layout is its slot.
        const auto slot = static_cast<std::size_t>(&channel - device->layout.channels.data());
        const std::vector<float>& values = take.values.at(slot);
        const std::size_t width = static_cast<std::size_t>(channel.valueCount);
        // Example: a 3-value channel with 30 floats holds 10 samples.
        const std::size_t samples = values.size() / width;
        const std::size_t offset = attachment.value - channel.firstValue;
        const MObject curveObject = curveFor(attachment.node, attachment.attribute);
        MFnAnimCurve curve;
        if (curveObject.isNull() || !curve.setObject(curveObject)) {
            errorLine("applyTake: Cannot key " + quoted(target) + ".");
            result = MStatus::kFailure;
            continue;
        }
        std::size_t frame = 0;
        for (; frame < kMostKeysPerAttribute; ++frame) {
            // The sample recorded at this frame's time.
            const double at = static_cast<double>(frame) * take.sampleRate / take.sceneRate;
            const auto sample = static_cast<std::size_t>(std::floor(at + kFrameTolerance));
            if (sample >= samples) {
                break;
            }
            const MTime time(take.startFrame + static_cast<double>(frame), take.unit);
            if (!curve.addKeyframe(time, values[sample * width + offset])) {
                errorLine("applyTake: Cannot key " + quoted(target) + ".");
                result = MStatus::kFailure;
                break;
            }
        }
        // Only reaching the cap leaves frame equal to it; running out of samples or a failed key
        // breaks earlier. The cap gives a warning but not a failure.
        if (frame == kMostKeysPerAttribute) {
            addOutput(OutputKind::Warning, "applyTake: The take on " + quoted(target) +
                                               " stops after " + std::to_string(frame) + " keys.");
        }
    }
    return result;
}

void CaptureDeviceClient::evaluate() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The recursive mutex lets the same thread back in while attributes are being set, so this
    // flag is what stops a nested evaluation.
    if (evaluating_) {
        return;
    }
    evaluating_ = true;
    for (auto& entry : devices_) {
        Device& device = *entry.second;
        if (!device.connection.isOpen()) {
            continue;
        }
        std::string why;
        // Devices with no attachments are only drained; a failure disconnects that device and the
        // loop still goes on to the others.
        const int read = device.attachments.empty() ? device.connection.drain(&why)
                                                    : readDataLocked(device, &why);
        if (read != 0) {
            lostLocked(device, "Device evaluation", why);
        }
    }
    evaluating_ = false;
}

void CaptureDeviceClient::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& entry : devices_) {
        entry.second->connection.quit();
    }
    devices_.clear();
    timeouts_ = device::ConnectionTimeouts();
}

void CaptureDeviceClient::setTimeouts(const device::ConnectionTimeouts& timeouts) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    timeouts_ = timeouts;
}

bool CaptureDeviceClient::info(const std::string& name, DeviceInfo* info) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device* device = findLocked(name);
    // A null info only tests whether the device exists.
    if (device == nullptr || info == nullptr) {
        return device != nullptr;
    }
    DeviceInfo read;
    read.server = device->server;
    read.connected = device->connection.isOpen();
    read.serverName = device->serverInfo.name;
    read.serverVersion = device->serverInfo.version;
    read.serverDescription = device->serverInfo.description;
    for (const device::Channel& channel : device->layout.channels) {
        read.channels.push_back({channel.name, channel.type, channel.valueCount});
    }
    for (const Attachment& attachment : device->attachments) {
        read.attachments.push_back({attachment.channel, attachment.node, attachment.attribute});
    }
    read.recording = device->recording;
    read.recordRate = device->recordRate;
    // takeSamples is the largest per-channel sample count; channels with no values are skipped so
    // nothing is divided by zero.
    for (std::size_t c = 0; c < device->take.values.size(); ++c) {
        const auto width = static_cast<std::size_t>(device->layout.channels[c].valueCount);
        if (width > 0) {
            read.takeSamples = std::max(read.takeSamples, device->take.values[c].size() / width);
        }
    }
    read.dataReplies = device->dataReplies;
    *info = std::move(read);
    return true;
}

}  // namespace standin::detail

namespace standin {

// Hands out the single host client through its base interface.
DeviceClient& hostDeviceClient() {
    return detail::captureDeviceClient();
}

void setDeviceClientTimeouts(double connectSeconds, double replySeconds) {
    // Non-finite or sub-millisecond values become 1 ms and anything above an hour is capped; the
    // rest is truncated to whole milliseconds, e.g. 2.5 s gives 2500 ms and 0.0015 s gives 1 ms.
    const auto toMillis = [](double seconds) {
        if (!std::isfinite(seconds) || seconds < 0.001) {
            seconds = 0.001;
        }
        return std::chrono::milliseconds(static_cast<long long>(std::min(seconds, 3600.0) * 1000));
    };
    device::ConnectionTimeouts timeouts;
    timeouts.connect = toMillis(connectSeconds);
    timeouts.reply = toMillis(replySeconds);
    detail::captureDeviceClient().setTimeouts(timeouts);
}

bool deviceInfo(const std::string& device, DeviceInfo* info) {
    return detail::captureDeviceClient().info(device, info);
}

}  // namespace standin
