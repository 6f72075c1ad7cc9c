/*
 * Turns a small line-based text description into scripted virtual controllers and serves them as
 * JoystickDevice objects. parseVirtualDevices reads one keyword per line into a list of
 * VirtualDeviceSpec entries; each state or fail line appends a VirtualStep that starts from the
 * previous step's state. loadVirtualDevices reads a file of bounded size and hands it to the
 * parser. VirtualJoystickSource::enumerate builds one VirtualJoystickDevice for each spec not
 * marked absent. Each device advances its script on poll, and readState returns the state of the
 * last step that did not fail; output reports go to the shared log and, if set, to the spec's HID
 * path.
 */
#include "controllers/VirtualJoystickSource.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controllers/HidrawReport.h"

namespace orra::controllers {

namespace {

constexpr const char* kAxisNames[kAxisSlots] = {"X", "Y", "Z", "RX", "RY", "RZ"};

// Signs and a leading blank are refused up front because strtoull would accept them, and a leading
// '-' would wrap to a huge value. Base 0 takes "0x" hex as well as decimal, so with limit 0xFFFF
// "0x1234" gives 4660 while "65536" is refused.
bool parseUnsigned(const std::string& token, uint64_t limit, uint64_t* value) {
    if (token.empty() || token.size() > 20 || token[0] == '-' || token[0] == '+' ||
        token[0] == ' ') {
        return false;
    }
    // strtoull only sets errno on overflow and never clears it, so it is reset here before ERANGE
    // is tested.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(token.c_str(), &end, 0);
    // A non-NUL end rejects trailing text such as "12a".
    if (errno != 0 || *end != '\0' || parsed > limit) {
        return false;
    }
    *value = parsed;
    return true;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    std::string word;
    while (in >> word) {
        result.push_back(word);
    }
    return result;
}

// Carriage returns are stripped too, so files with CRLF line endings parse the same way.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The match is case-sensitive and returns the index into kAxisNames, or -1 for a name not listed
// there.
int axisSlot(const std::string& name) {
    for (int slot = 0; slot < kAxisSlots; ++slot) {
        if (name == kAxisNames[slot]) {
            return slot;
        }
    }
    return -1;
}

// "X=123", "S1=0", "B7=1" applied to state; false on anything else.
bool applyAssignment(const std::string& word, JoystickState* state) {
    const auto equals = word.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string key = word.substr(0, equals);
    uint64_t value = 0;
    // Axis names are tried first, so a key such as "X" never reaches the slider or button
    // branches.
    if (const int slot = axisSlot(key); slot >= 0) {
        if (!parseUnsigned(word.substr(equals + 1), kRawAxisMax, &value)) {
            return false;
        }
        state->axes[slot] = static_cast<int32_t>(value);
        return true;
    }
    uint64_t index = 0;
    // The index limit of kMaxSliders - 1 means "S1" gives slot 1, and any index past the limit
    // makes the whole assignment fail.
    if (key.size() >= 2 && key[0] == 'S' && parseUnsigned(key.substr(1), kMaxSliders - 1, &index)) {
        if (!parseUnsigned(word.substr(equals + 1), kRawAxisMax, &value)) {
            return false;
        }
        state->sliders[index] = static_cast<int32_t>(value);
        return true;
    }
    if (key.size() >= 2 && key[0] == 'B' && parseUnsigned(key.substr(1), kMaxButtons - 1, &index)) {
        if (!parseUnsigned(word.substr(equals + 1), 1, &value)) {
            return false;
        }
        // Buttons are stored as kButtonPressed or 0, not as the raw 1.
        state->buttons[index] = value != 0 ? kButtonPressed : 0;
        return true;
    }
    return false;
}

// The state a new step starts from: the last scripted state, failing steps skipped.
JoystickState lastState(const VirtualDeviceSpec& device) {
    // A fail step carries a copy of the state before it, so a state line after a fail starts from
    // the state before the fail.
    return device.script.empty() ? JoystickState{} : device.script.back().state;
}

class VirtualJoystickDevice : public JoystickDevice {
  public:
    VirtualJoystickDevice(const VirtualDeviceSpec& device, int index, int joystickId,
                          std::shared_ptr<VirtualReportLog> reports)
        : device_(device), index_(index), joystickId_(joystickId), reports_(std::move(reports)) {
        // Without a braced GUID, the GUID is made from name, spec index and ids. For example,
        // device "Pad" at index 0 with ids 0x1234 0x0001 gives the identity
        // "virtual:Pad:0:4660:1". Because the index counts absent specs as well, it does not shift
        // when absent ones are skipped.
        if (device_.guid) {
            guid_ = *device_.guid;
        } else {
            std::string identity = "virtual:" + device_.name + ":" + std::to_string(index);
            if (device_.ids) {
                identity += ":" + std::to_string(device_.ids->first) + ":" +
                            std::to_string(device_.ids->second);
            }
            guid_ = nameBasedGuid(identity);
        }
    }

    std::string instanceName() const override { return device_.name; }
    bool joystickId(int* id) const override {
        *id = joystickId_;
        return true;
    }
    Guid instanceGuid() const override { return guid_; }
    bool vendorProduct(uint32_t* combined) const override {
        if (!device_.ids) {
            return false;
        }
        *combined = device_.ids->first | (static_cast<uint32_t>(device_.ids->second) << 16);
        return true;
    }
    std::vector<ControllerObject> objects() const override {
        return buildObjects(device_.axes, device_.sliders, device_.buttons);
    }

    // Example with step 0 held 2 polls and step 1 held 1: poll 1 enters step 0; poll 2 keeps it;
    // poll 3 moves to step 1. On poll 4 step_ moves past the end, current_ keeps step 1's state,
    // and every later poll succeeds with it.
    int poll() override {
        if (!acquired_) {
            return EACCES;
        }
        // Move to the next scripted step; the last one is held.
        failing_ = false;
        if (step_ < device_.script.size()) {
            if (heldFor_ == 0 || heldFor_ >= device_.script[step_].hold) {
                if (heldFor_ != 0) {
                    ++step_;
                }
                heldFor_ = 0;
            }
            if (step_ < device_.script.size()) {
                const VirtualStep& step = device_.script[step_];
                // A failing step leaves current_ untouched, so readState keeps returning the state
                // before the fail.
                failing_ = step.fails;
                if (!step.fails) {
                    current_ = step.state;
                }
                ++heldFor_;
            }
        }
        return failing_ ? EIO : 0;
    }
    // An unplugged device cannot be acquired again either, so a failing step costs one poll.
    int acquire() override {
        if (failing_) {
            return EIO;
        }
        acquired_ = true;
        return 0;
    }
    void unacquire() override { acquired_ = false; }
    int readState(JoystickState* state) override {
        *state = current_;
        return 0;
    }

    int writeOutputReport(const uint8_t* report, size_t size) override {
        // This check comes before logging, so reports sent to a nohid device never reach the
        // report log.
        if (device_.hidMissing) {
            return 1;
        }
        if (reports_) {
            // Log entries carry index_, the spec's position, which counts absent devices too.
            reports_->push_back({index_, std::vector<uint8_t>(report, report + size)});
        }
        return device_.hidPath.empty() ? 0 : writeHidReport(device_.hidPath, report, size);
    }

  private:
    VirtualDeviceSpec device_;
    int index_;
    int joystickId_;
    std::shared_ptr<VirtualReportLog> reports_;
    Guid guid_;
    bool acquired_ = true;
    bool failing_ = false;
    size_t step_ = 0;
    uint32_t heldFor_ = 0;
    JoystickState current_;
};

}  // namespace

// Results are built in a local list and swapped in only at the end, so any failure leaves *devices
// as it was.
bool parseVirtualDevices(const std::string& text, std::vector<VirtualDeviceSpec>* devices,
                         std::string* error) {
    std::vector<VirtualDeviceSpec> parsed;
    // The state limit counts state and fail lines across all devices together, not per device.
    size_t states = 0;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& message) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNumber) + ": " + message;
        }
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // '#' ends the line wherever it appears, even inside a device name or HID path.
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        const auto blank = line.find_first_of(" \t");
        const std::string keyword = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : trim(line.substr(blank));
        const std::vector<std::string> args = words(rest);
        if (keyword == "device") {
            // The name is the whole trimmed rest of the line, inner blanks included.
            if (rest.empty() || rest.size() > ControllerObject::kMaxNameLength) {
                return fail("device needs a name of 1 to 259 characters");
            }
            if (parsed.size() == kMaxVirtualDevices) {
                return fail("too many devices");
            }
            parsed.emplace_back();
            parsed.back().name = rest;
            continue;
        }
        if (parsed.empty()) {
            // Every keyword except device needs a device line before it, because it changes the
            // last device listed.
            return fail("'" + keyword.substr(0, 32) + "' before the first device line");
        }
        VirtualDeviceSpec& device = parsed.back();
        uint64_t a = 0;
        uint64_t b = 0;
        if (keyword == "ids") {
            if (args.size() != 2 || !parseUnsigned(args[0], 0xFFFF, &a) ||
                !parseUnsigned(args[1], 0xFFFF, &b)) {
                return fail("ids needs a vendor and a product id, 0 to 0xFFFF");
            }
            device.ids = std::make_pair(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        } else if (keyword == "guid") {
            Guid guid;
            if (args.size() != 1 || !guidFromText(args[0], &guid)) {
                return fail("guid needs a braced GUID");
            }
            device.guid = guid;
        } else if (keyword == "axes") {
            for (const std::string& name : args) {
                const int slot = axisSlot(name);
                if (slot < 0) {
                    return fail("unknown axis (X Y Z RX RY RZ)");
                }
                // Repeated axes lines add to the set; naming an axis twice does nothing extra.
                device.axes[slot] = true;
            }
        } else if (keyword == "sliders" || keyword == "buttons") {
            const bool sliders = keyword == "sliders";
            if (args.size() != 1 ||
                !parseUnsigned(args[0], sliders ? kMaxSliders : kMaxButtons, &a)) {
                return fail(sliders ? "sliders needs 0 to 2" : "buttons needs 0 to 128");
            }
            (sliders ? device.sliders : device.buttons) = static_cast<int>(a);
        } else if (keyword == "hid") {
            if (rest.empty()) {
                return fail("hid needs a path");
            }
            device.hidPath = rest;
        } else if (keyword == "nohid" && args.empty()) {
            device.hidMissing = true;
        } else if (keyword == "absent" && args.empty()) {
            device.absent = true;
        } else if (keyword == "state") {
            if (++states > kMaxVirtualStates) {
                return fail("too many states");
            }
            JoystickState state = lastState(device);
            uint32_t hold = 1;
            for (size_t i = 0; i < args.size(); ++i) {
                // A hold count is only taken as the first word, so "state Y=0 x100" fails as a bad
                // state value.
                if (i == 0 && args[i].size() > 1 && args[i][0] == 'x') {
                    if (!parseUnsigned(args[i].substr(1), kMaxVirtualHold, &a) || a == 0) {
                        return fail("hold count must be x1 to x10000000");
                    }
                    hold = static_cast<uint32_t>(a);
                } else if (!applyAssignment(args[i], &state)) {
                    return fail("bad state value '" + args[i].substr(0, 32) + "'");
                }
            }
            device.script.push_back({state, hold, false});
        } else if (keyword == "fail") {
            if (++states > kMaxVirtualStates) {
                return fail("too many states");
            }
            uint32_t hold = 1;
            // A fail line takes nothing, or exactly one word of the form xN with N from 1 to
            // kMaxVirtualHold.
            if (args.size() > 1 ||
                (args.size() == 1 &&
                 (args[0].size() < 2 || args[0][0] != 'x' ||
                  !parseUnsigned(args[0].substr(1), kMaxVirtualHold, &a) || a == 0))) {
                return fail("fail takes only a hold count, x1 to x10000000");
            }
            if (args.size() == 1) {
                hold = static_cast<uint32_t>(a);
            }
            device.script.push_back({lastState(device), hold, true});
        } else {
            return fail("unknown keyword '" + keyword.substr(0, 32) + "'");
        }
    }
    devices->swap(parsed);
    return true;
}

bool loadVirtualDevices(const std::string& path, std::vector<VirtualDeviceSpec>* devices,
                        std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) {
            *error = "cannot read " + path;
        }
        return false;
    }
    // The buffer is one byte over the limit, so a file that is too large fills it completely and
    // is caught. gcount then trims the text to the bytes actually read.
    std::string text(kMaxVirtualFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxVirtualFileSize) {
        if (error != nullptr) {
            *error = path + " is larger than 4 MiB";
        }
        return false;
    }
    return parseVirtualDevices(text, devices, error);
}

VirtualJoystickSource::VirtualJoystickSource(std::vector<VirtualDeviceSpec> devices,
                                             std::shared_ptr<VirtualReportLog> reports)
    : specs_(std::move(devices)), reports_(std::move(reports)) {}

bool VirtualJoystickSource::enumerate(std::vector<std::unique_ptr<JoystickDevice>>* devices) {
    // joystickId is the output vector's size at the time of the push, so it counts devices already
    // in the vector; index i counts every spec.
    for (size_t i = 0; i < specs_.size(); ++i) {
        if (!specs_[i].absent) {
            devices->push_back(std::make_unique<VirtualJoystickDevice>(
                specs_[i], static_cast<int>(i), static_cast<int>(devices->size()), reports_));
        }
    }
    return true;
}

}  // namespace orra::controllers
