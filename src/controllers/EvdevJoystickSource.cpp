/*
 * Implements the joystick source over Linux evdev. It lists the numbered event nodes of an input
 * folder, opens each one through a node object (libevdev by default) and keeps those whose
 * capabilities mark a game controller. Nodes refused for permission are recorded when sysfs shows
 * gamepad buttons for them. Each device fixes its identity, GUID and layout when it opens. After
 * that, poll drains pending events into libevdev's cached state and readState samples that state
 * for the layout's codes. acquire reopens a lost node only if the identity still matches.
 * findHidrawNode follows sysfs from an event node to its hidraw node, which output reports are
 * written to.
 */
#include "controllers/EvdevJoystickSource.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "controllers/HidrawReport.h"
#include "controllers/TextLimit.h"

namespace orra::controllers {

namespace {

namespace fs = std::filesystem;

// A device that streams events faster than we poll must not keep one poll from returning.
constexpr int kMaxEventsPerPoll = 4096;

// Owns one file descriptor and the libevdev handle on it; close frees the handle before closing
// the descriptor.
class LibevdevNode : public EvdevNode {
  public:
    LibevdevNode() = default;
    LibevdevNode(const LibevdevNode&) = delete;
    LibevdevNode& operator=(const LibevdevNode&) = delete;
    ~LibevdevNode() override { close(); }

    // Returns 0 or a positive errno value, either from open or the negated libevdev code. Any
    // previously open node is closed first, and after a failure isOpen is false.
    int open(const std::string& path) override {
        close();
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return errno;
        }
        const int rc = libevdev_new_from_fd(fd_, &dev_);
        if (rc < 0) {
            // Reset here so that close only closes the descriptor and frees no handle.
            dev_ = nullptr;
            close();
            return -rc;
        }
        return 0;
    }

    void close() override {
        if (dev_ != nullptr) {
            libevdev_free(dev_);
            dev_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool isOpen() const override { return dev_ != nullptr; }

    EvdevIdentity identity() const override {
        EvdevIdentity id;
        // Null texts from libevdev become empty strings, so identities of nameless devices still
        // compare equal.
        const char* name = libevdev_get_name(dev_);
        const char* phys = libevdev_get_phys(dev_);
        id.name = name != nullptr ? name : "";
        id.phys = phys != nullptr ? phys : "";
        id.bustype = static_cast<uint16_t>(libevdev_get_id_bustype(dev_));
        id.vendor = static_cast<uint16_t>(libevdev_get_id_vendor(dev_));
        id.product = static_cast<uint16_t>(libevdev_get_id_product(dev_));
        id.version = static_cast<uint16_t>(libevdev_get_id_version(dev_));
        return id;
    }

    EvdevCapabilities capabilities() const override {
        EvdevCapabilities caps;
        // Records every absolute axis below kEvdevAbsCount with its minimum and maximum, and every
        // key code below kEvdevKeyCount as one bit.
        for (unsigned code = 0; code < kEvdevAbsCount; ++code) {
            if (libevdev_has_event_code(dev_, EV_ABS, code)) {
                caps.absAxes.push_back({code, libevdev_get_abs_minimum(dev_, code),
                                        libevdev_get_abs_maximum(dev_, code)});
            }
        }
        for (unsigned code = 0; code < kEvdevKeyCount; ++code) {
            if (libevdev_has_event_code(dev_, EV_KEY, code)) {
                caps.keys.set(code);
            }
        }
        caps.hasRelativeAxes = libevdev_has_event_type(dev_, EV_REL) != 0;
        caps.isAccelerometer = libevdev_has_property(dev_, INPUT_PROP_ACCELEROMETER) != 0;
        return caps;
    }

    // Reads pending events only to bring libevdev's cached values up to date; value() reads them
    // afterwards. SYNC status switches to sync reads. -EAGAIN in sync mode returns to normal
    // reads, while -EAGAIN in normal mode means the queue is empty. Other errors come back as a
    // positive errno. Hitting the cap returns 0 and leaves the rest of the events for the next
    // poll.
    int drain() override {
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        for (int i = 0; i < kMaxEventsPerPoll; ++i) {
            input_event event{};
            const int rc = libevdev_next_event(dev_, flags, &event);
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // Events were dropped: libevdev replays the device's current state first.
                flags = LIBEVDEV_READ_FLAG_SYNC;
            } else if (rc == -EAGAIN) {
                if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                    flags = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                return 0;
            } else if (rc < 0) {
                return -rc;
            }
        }
        return 0;
    }

    int32_t value(unsigned type, unsigned code) const override {
        return libevdev_get_event_value(dev_, type, code);
    }

  private:
    int fd_ = -1;
    libevdev* dev_ = nullptr;
};

class EvdevJoystickDevice : public JoystickDevice {
  public:
    EvdevJoystickDevice(EvdevPaths paths, std::string eventName, int joystickId,
                        std::unique_ptr<EvdevNode> node)
        : paths_(std::move(paths)),
          eventName_(std::move(eventName)),
          joystickId_(joystickId),
          node_(std::move(node)) {}

    // 0 or an errno value; also fills the identity and layout, which stay fixed afterwards.
    int open() {
        const int rc = node_->open(nodePath());
        if (rc != 0) {
            return rc;
        }
        identity_ = node_->identity();
        name_ = cutText(identity_.name, ControllerObject::kMaxNameLength);
        // Example: bustype 3, vendor 0x1234, product 0x5678, version 0x111 give
        // "evdev:0003:1234:5678:0111:". The phys text is appended, so two identical controllers
        // whose phys texts differ get different GUIDs.
        char ids[64];
        std::snprintf(
            ids, sizeof ids, "evdev:%04x:%04x:%04x:%04x:", static_cast<unsigned>(identity_.bustype),
            identity_.vendor, identity_.product, static_cast<unsigned>(identity_.version));
        guid_ = nameBasedGuid(ids + identity_.phys);
        caps_ = node_->capabilities();
        layout_ = mapCapabilities(caps_);
        return 0;
    }

    bool gameController() const { return isGameController(caps_); }

    std::string instanceName() const override { return name_; }
    bool joystickId(int* id) const override {
        *id = joystickId_;
        return true;
    }
    Guid instanceGuid() const override { return guid_; }
    // Vendor goes in the low 16 bits and product in the high 16: vendor 0x1234 with product 0x5678
    // gives 0x56781234.
    bool vendorProduct(uint32_t* combined) const override {
        *combined = static_cast<uint32_t>(identity_.vendor) |
                    (static_cast<uint32_t>(identity_.product) << 16);
        return true;
    }
    std::vector<ControllerObject> objects() const override { return layout_.objects; }

    // A failed drain marks the device lost; from then on, poll and readState both return ENODEV
    // until acquire succeeds.
    int poll() override {
        if (lost_ || !node_->isOpen()) {
            return ENODEV;
        }
        const int rc = node_->drain();
        lost_ = rc != 0;
        return rc;
    }

    // Reopens the node, so that a controller unplugged and plugged back into the same port reads
    // again. Another device on that node is not this controller: it would be read through this
    // controller's map and layout, so it is closed again and the device stays lost.
    int acquire() override {
        // A healthy open node is kept as it is; only a closed or lost node is reopened.
        if (node_->isOpen() && !lost_) {
            return 0;
        }
        const int rc = node_->open(nodePath());
        if (rc != 0) {
            return rc;
        }
        if (node_->identity() != identity_) {
            node_->close();
            return ENODEV;
        }
        lost_ = false;
        return 0;
    }

    void unacquire() override { node_->close(); }

    // Samples only the codes in the layout, as last updated by drain, so poll must run first for
    // current values.
    int readState(JoystickState* state) override {
        if (lost_ || !node_->isOpen()) {
            return ENODEV;
        }
        EvdevSnapshot snapshot;
        for (const auto& axis : layout_.axes) {
            snapshot.abs[axis.code] = node_->value(EV_ABS, axis.code);
        }
        for (const auto& slider : layout_.sliders) {
            snapshot.abs[slider.code] = node_->value(EV_ABS, slider.code);
        }
        for (unsigned code : layout_.buttonCodes) {
            snapshot.keys.set(code, node_->value(EV_KEY, code) != 0);
        }
        *state = mapState(layout_, snapshot);
        return 0;
    }

    int writeOutputReport(const uint8_t* report, size_t size) override {
        // While the device is lost its node may belong to another device by now.
        if (lost_ || !node_->isOpen()) {
            return 1;
        }
        // The hidraw node is looked up anew on every write; a missing node gives 1.
        const std::string hidNode = findHidrawNode(paths_, eventName_);
        if (hidNode.empty()) {
            return 1;
        }
        return writeHidReport(hidNode, report, size);
    }

  private:
    std::string nodePath() const { return paths_.inputDir + "/" + eventName_; }

    EvdevPaths paths_;
    std::string eventName_;
    int joystickId_;
    std::unique_ptr<EvdevNode> node_;
    bool lost_ = false;
    EvdevIdentity identity_;
    std::string name_;
    Guid guid_;
    EvdevCapabilities caps_;
    EvdevLayout layout_;
};

// "event12" -> 12; -1 for anything else.
int eventNumber(const std::string& name) {
    // The name needs the prefix "event" and 1 to 7 digits, so the number fits an int. "event12"
    // gives 12, while "event" and "event1a" give -1.
    if (name.rfind("event", 0) != 0 || name.size() == 5 || name.size() > 12) {
        return -1;
    }
    int number = 0;
    for (size_t i = 5; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return -1;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// Whether sysfs lists joystick or gamepad buttons (BTN_JOYSTICK..BTN_GAMEPAD's range) for the
// input device behind an event node. sysfs is readable where the node is not, so a controller
// the user may not open can still be told from a keyboard or a mouse.
bool sysfsShowsGameButtons(const EvdevPaths& paths, const std::string& eventName) {
    // A missing file yields no words and therefore false. Reading stops after kEvdevKeyCount
    // words.
    std::ifstream in(fs::path(paths.sysClassInput) / eventName / "device" / "capabilities" / "key");
    std::vector<std::string> words;
    std::string word;
    // Hexadecimal words of the kernel's long, most significant first.
    while (words.size() < kEvdevKeyCount && in >> word) {
        words.push_back(word);
    }
    constexpr unsigned kBitsPerWord = sizeof(unsigned long) * 8;
    constexpr unsigned kFirst = 0x120;  // BTN_JOYSTICK
    constexpr unsigned kLast = 0x13F;   // end of the BTN_GAMEPAD range
    for (unsigned code = kFirst; code <= kLast; ++code) {
        // Words are counted from the end. With a 64-bit long, BTN_JOYSTICK (0x120 = 288) lies in
        // word 288/64 = 4, bit 32, which is words[size-5].
        const size_t index = code / kBitsPerWord;
        if (index >= words.size()) {
            return false;
        }
        const std::string& hex = words[words.size() - 1 - index];
        // A word wider than one long is rejected rather than being truncated by strtoul.
        if (hex.size() > kBitsPerWord / 4) {
            return false;
        }
        const unsigned long bits = std::strtoul(hex.c_str(), nullptr, 16);
        if ((bits >> (code % kBitsPerWord)) & 1ul) {
            return true;
        }
    }
    return false;
}

class EvdevJoystickSource : public JoystickSource {
  public:
    EvdevJoystickSource(EvdevPaths paths, EvdevNodeFactory nodes)
        : paths_(std::move(paths)), nodes_(std::move(nodes)) {
        // A null factory falls back to real libevdev nodes.
        if (!nodes_) {
            nodes_ = [] { return std::make_unique<LibevdevNode>(); };
        }
    }

    bool enumerate(std::vector<std::unique_ptr<JoystickDevice>>* devices) override {
        inaccessible_.clear();
        std::error_code ec;
        // A missing folder returns true with no devices; any other error opening it returns false.
        fs::directory_iterator it(paths_.inputDir, ec);
        if (ec) {
            // No input folder at all (a container) means no controllers, not a failure.
            return ec == std::errc::no_such_file_or_directory;
        }
        std::vector<std::pair<int, std::string>> nodes;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // Nodes are only collected here, so a failure while listing appends nothing to
            // devices.
            if (ec) {
                return false;
            }
            const std::string name = it->path().filename().string();
            const int number = eventNumber(name);
            if (number >= 0) {
                nodes.emplace_back(number, name);
            }
        }
        // Sorting by number puts event2 ahead of event10.
        std::sort(nodes.begin(), nodes.end());
        for (const auto& node : nodes) {
            // The joystick id is the current size of *devices, so ids run consecutively over
            // accepted controllers, counting any entries the caller already put there. A device
            // that is rejected is destroyed, which closes its node.
            auto device = std::make_unique<EvdevJoystickDevice>(
                paths_, node.second, static_cast<int>(devices->size()), nodes_());
            const int rc = device->open();
            if (rc == 0 && device->gameController()) {
                devices->push_back(std::move(device));
            } else if ((rc == EACCES || rc == EPERM) &&
                       sysfsShowsGameButtons(paths_, node.second)) {
                inaccessible_.push_back(paths_.inputDir + "/" + node.second);
            }
        }
        return true;
    }

    std::vector<std::string> inaccessibleNodes() const override { return inaccessible_; }

  private:
    EvdevPaths paths_;
    EvdevNodeFactory nodes_;
    std::vector<std::string> inaccessible_;
};

}  // namespace

std::unique_ptr<JoystickSource> makeEvdevJoystickSource(EvdevPaths paths, EvdevNodeFactory nodes) {
    return std::make_unique<EvdevJoystickSource>(std::move(paths), std::move(nodes));
}

std::string findHidrawNode(const EvdevPaths& paths, const std::string& eventName) {
    // Names other than event nodes give an empty result, so the name cannot steer the path outside
    // sysClassInput.
    if (eventNumber(eventName) < 0) {
        return {};
    }
    // event node -> input device -> HID device, which lists its hidraw node.
    const fs::path folder =
        fs::path(paths.sysClassInput) / eventName / "device" / "device" / "hidraw";
    std::error_code ec;
    std::vector<std::string> names;
    // An error ends the listing; any names found before it are still used.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("hidraw", 0) == 0) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        return {};
    }
    // Sorting is by string, so "hidraw10" is picked before "hidraw2".
    std::sort(names.begin(), names.end());
    return paths.hidrawDir + "/" + names.front();
}

}  // namespace orra::controllers
