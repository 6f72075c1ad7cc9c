#include "controllers/EvdevJoystickSource.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "controllers/EvdevMapping.h"
#include "controllers/HidrawReport.h"

namespace orra::controllers {

namespace {

namespace fs = std::filesystem;

// A device that streams events faster than we poll must not keep one poll from returning.
constexpr int kMaxEventsPerPoll = 4096;

struct EvdevHandle {
    int fd = -1;
    libevdev* dev = nullptr;

    EvdevHandle() = default;
    EvdevHandle(const EvdevHandle&) = delete;
    EvdevHandle& operator=(const EvdevHandle&) = delete;
    ~EvdevHandle() { close(); }

    // 0 or an errno value.
    int open(const std::string& node) {
        close();
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        const int rc = libevdev_new_from_fd(fd, &dev);
        if (rc < 0) {
            dev = nullptr;
            close();
            return -rc;
        }
        return 0;
    }

    void close() {
        if (dev != nullptr) {
            libevdev_free(dev);
            dev = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

EvdevCapabilities readCapabilities(libevdev* dev) {
    EvdevCapabilities caps;
    for (unsigned code = 0; code < kEvdevAbsCount; ++code) {
        if (libevdev_has_event_code(dev, EV_ABS, code)) {
            caps.absAxes.push_back(
                {code, libevdev_get_abs_minimum(dev, code), libevdev_get_abs_maximum(dev, code)});
        }
    }
    for (unsigned code = 0; code < kEvdevKeyCount; ++code) {
        if (libevdev_has_event_code(dev, EV_KEY, code)) {
            caps.keys.set(code);
        }
    }
    caps.hasRelativeAxes = libevdev_has_event_type(dev, EV_REL) != 0;
    caps.isAccelerometer = libevdev_has_property(dev, INPUT_PROP_ACCELEROMETER) != 0;
    return caps;
}

class EvdevJoystickDevice : public JoystickDevice {
  public:
    EvdevJoystickDevice(EvdevPaths paths, std::string eventName, int joystickId)
        : paths_(std::move(paths)), eventName_(std::move(eventName)), joystickId_(joystickId) {}

    // 0 or an errno value; also fills the identity and layout, which stay fixed afterwards.
    int open() {
        const int rc = handle_.open(nodePath());
        if (rc != 0) {
            return rc;
        }
        libevdev* dev = handle_.dev;
        const char* name = libevdev_get_name(dev);
        const char* phys = libevdev_get_phys(dev);
        name_ = name != nullptr ? name : "";
        name_.resize(std::min(name_.size(), ControllerObject::kMaxNameLength));
        vendor_ = static_cast<uint16_t>(libevdev_get_id_vendor(dev));
        product_ = static_cast<uint16_t>(libevdev_get_id_product(dev));
        char identity[64];
        std::snprintf(identity, sizeof identity, "evdev:%04x:%04x:%04x:%04x:",
                      static_cast<unsigned>(libevdev_get_id_bustype(dev)), vendor_, product_,
                      static_cast<unsigned>(libevdev_get_id_version(dev)));
        guid_ = nameBasedGuid(identity + std::string(phys != nullptr ? phys : ""));
        caps_ = readCapabilities(dev);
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
    bool vendorProduct(uint32_t* combined) const override {
        *combined = static_cast<uint32_t>(vendor_) | (static_cast<uint32_t>(product_) << 16);
        return true;
    }
    std::vector<ControllerObject> objects() const override { return layout_.objects; }

    int poll() override {
        if (handle_.dev == nullptr) {
            return ENODEV;
        }
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        for (int i = 0; i < kMaxEventsPerPoll; ++i) {
            input_event event{};
            const int rc = libevdev_next_event(handle_.dev, flags, &event);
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
                lost_ = true;
                return -rc;
            }
        }
        return 0;
    }

    // Reopens the node, so that a controller unplugged and plugged back into the same port
    // reads again.
    int acquire() override {
        if (handle_.dev != nullptr && !lost_) {
            return 0;
        }
        lost_ = false;
        return handle_.open(nodePath());
    }

    void unacquire() override { handle_.close(); }

    int readState(JoystickState* state) override {
        if (handle_.dev == nullptr) {
            return ENODEV;
        }
        EvdevSnapshot snapshot;
        for (const auto& axis : layout_.axes) {
            snapshot.abs[axis.code] = libevdev_get_event_value(handle_.dev, EV_ABS, axis.code);
        }
        for (const auto& slider : layout_.sliders) {
            snapshot.abs[slider.code] = libevdev_get_event_value(handle_.dev, EV_ABS, slider.code);
        }
        for (unsigned code : layout_.buttonCodes) {
            snapshot.keys.set(code, libevdev_get_event_value(handle_.dev, EV_KEY, code) != 0);
        }
        *state = mapState(layout_, snapshot);
        return 0;
    }

    int writeOutputReport(const uint8_t* report, size_t size) override {
        const std::string node = findHidrawNode(paths_, eventName_);
        if (node.empty()) {
            return 1;
        }
        return writeHidReport(node, report, size);
    }

  private:
    std::string nodePath() const { return paths_.inputDir + "/" + eventName_; }

    EvdevPaths paths_;
    std::string eventName_;
    int joystickId_;
    EvdevHandle handle_;
    bool lost_ = false;
    std::string name_;
    uint16_t vendor_ = 0;
    uint16_t product_ = 0;
    Guid guid_;
    EvdevCapabilities caps_;
    EvdevLayout layout_;
};

// "event12" -> 12; -1 for anything else.
int eventNumber(const std::string& name) {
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

class EvdevJoystickSource : public JoystickSource {
  public:
    explicit EvdevJoystickSource(EvdevPaths paths) : paths_(std::move(paths)) {}

    bool enumerate(std::vector<std::unique_ptr<JoystickDevice>>* devices) override {
        std::error_code ec;
        fs::directory_iterator it(paths_.inputDir, ec);
        if (ec) {
            // No input folder at all (a container) means no controllers, not a failure.
            return ec == std::errc::no_such_file_or_directory;
        }
        std::vector<std::pair<int, std::string>> nodes;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) {
                return false;
            }
            const std::string name = it->path().filename().string();
            const int number = eventNumber(name);
            if (number >= 0) {
                nodes.emplace_back(number, name);
            }
        }
        std::sort(nodes.begin(), nodes.end());
        for (const auto& node : nodes) {
            auto device = std::make_unique<EvdevJoystickDevice>(paths_, node.second,
                                                                static_cast<int>(devices->size()));
            if (device->open() == 0 && device->gameController()) {
                devices->push_back(std::move(device));
            }
        }
        return true;
    }

  private:
    EvdevPaths paths_;
};

}  // namespace

std::unique_ptr<JoystickSource> makeEvdevJoystickSource(EvdevPaths paths) {
    return std::make_unique<EvdevJoystickSource>(std::move(paths));
}

std::string findHidrawNode(const EvdevPaths& paths, const std::string& eventName) {
    if (eventNumber(eventName) < 0) {
        return {};
    }
    // event node -> input device -> HID device, which lists its hidraw node.
    const fs::path folder =
        fs::path(paths.sysClassInput) / eventName / "device" / "device" / "hidraw";
    std::error_code ec;
    std::vector<std::string> names;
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
    std::sort(names.begin(), names.end());
    return paths.hidrawDir + "/" + names.front();
}

}  // namespace orra::controllers
