#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"

using orra::controllers::Guid;
using orra::controllers::JoystickState;

namespace {

constexpr uint8_t kLightBits = 0x3F;
constexpr uint8_t kModeBits = 0xC0;
constexpr uint8_t kMode01 = 0x40;
constexpr uint8_t kMode10 = 0x80;
constexpr uint8_t kMode11 = 0xC0;
constexpr uint8_t kLight4 = 0x10;
constexpr uint8_t kLight5 = 0x20;

// The number after the first blank of an input's name, read like atoi: leading blanks, an
// optional sign, digits; 0 when there are none. Saturates instead of overflowing.
int indicatorNumber(const std::string& name, size_t blank) {
    size_t i = blank + 1;
    while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) {
        negative = name[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        value = std::min(value * 10 + (name[i] - '0'), 1LL << 32);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

ControllerDevice::ControllerDevice(std::unique_ptr<orra::controllers::JoystickDevice> device,
                                   orra::controllers::ProControllerIds proIds)
    : device_(std::move(device)), proIds_(std::move(proIds)) {}

ControllerDevice::~ControllerDevice() = default;

int32_t ControllerDevice::scaleAxis(int32_t raw) const {
    // The product is a 32-bit integer on the original platform; keep its wrap-around without
    // signed overflow, then one single-precision rounding before the division.
    const auto product =
        static_cast<int32_t>(static_cast<uint32_t>(axisRange_) * static_cast<uint32_t>(raw));
    return static_cast<int32_t>(std::trunc(static_cast<float>(product) / 65535.0));
}

int ControllerDevice::readDevice(JoystickState* state) {
    int rc = device_->poll();
    if (rc != 0) {
        rc = device_->acquire();
        if (rc != 0) {
            return rc;
        }
        rc = device_->poll();
        if (rc != 0) {
            return rc;
        }
    }
    return device_->readState(state);
}

namespace {

bool isAxisGuid(const Guid& guid) {
    namespace oc = orra::controllers;
    return guid == oc::kGuidXAxis || guid == oc::kGuidYAxis || guid == oc::kGuidZAxis ||
           guid == oc::kGuidRxAxis || guid == oc::kGuidRyAxis || guid == oc::kGuidRzAxis;
}

}  // namespace

void ControllerDevice::restInputs(OrraControllerMap* map) const {
    for (OrraInputMap& input : map->InputMaps) {
        Guid guid;
        if (orra::controllers::guidFromText(input.GUID, &guid) && isAxisGuid(guid)) {
            input.CurrentValue = axisRange_ / 2;
        }
        input.PreviousValue = input.CurrentValue;
    }
}

int ControllerDevice::PollController(OrraControllerMap* map) {
    if (!device_) {
        return 0;
    }
    JoystickState state;
    const int rc = readDevice(&state);
    if (rc != 0) {
        // The last values would otherwise stay: a button pressed at this moment would fire on
        // every cycle and a held stick would keep moving the camera.
        if (map != nullptr) {
            restInputs(map);
        }
        resync_ = true;
        return rc;
    }
    if (map == nullptr) {
        return 0;
    }
    namespace oc = orra::controllers;
    for (OrraInputMap& input : map->InputMaps) {
        input.PreviousValue = input.CurrentValue;
        Guid guid;
        if (!oc::guidFromText(input.GUID, &guid)) {
            continue;
        }
        if (guid == oc::kGuidXAxis) {
            input.CurrentValue = scaleAxis(state.axes[0]);
        } else if (guid == oc::kGuidYAxis) {
            input.CurrentValue = scaleAxis(state.axes[1]);
        } else if (guid == oc::kGuidZAxis) {
            // The Pro controller's Z axis is its zoom wheel: a coarse count, not a scaled axis.
            input.CurrentValue = IsProController() ? state.axes[2] / 4 : scaleAxis(state.axes[2]);
        } else if (guid == oc::kGuidRxAxis) {
            input.CurrentValue = scaleAxis(state.axes[3]);
        } else if (guid == oc::kGuidRyAxis) {
            input.CurrentValue = scaleAxis(state.axes[4]);
        } else if (guid == oc::kGuidRzAxis) {
            input.CurrentValue = scaleAxis(state.axes[5]);
        } else if (guid == oc::kGuidButton) {
            const uint32_t instance = oc::objectInstance(input.dwType);
            input.CurrentValue =
                instance < state.buttons.size() && (state.buttons[instance] & 0x80) != 0 ? 1 : 0;
        }
    }
    if (resync_) {
        // Changes across the gap are not edges: the wheel did not turn by the whole gap at once,
        // and a button held through it was not pressed again.
        for (OrraInputMap& input : map->InputMaps) {
            input.PreviousValue = input.CurrentValue;
        }
        resync_ = false;
    }
    return 0;
}

std::string ControllerDevice::DeviceName() const {
    int id = 0;
    if (!device_ || !device_->joystickId(&id)) {
        id = 0;
    }
    return DeviceTypeName() + "_" + std::to_string(id);
}

std::string ControllerDevice::DeviceTypeName() const {
    return device_ ? device_->instanceName() : std::string();
}

std::string ControllerDevice::DeviceGuidText() const {
    return orra::controllers::guidToText(device_ ? device_->instanceGuid() : Guid{});
}

bool ControllerDevice::IsProController() const {
    uint32_t combined = 0;
    return device_ && device_->vendorProduct(&combined) && proIds_.matches(combined);
}

const ControllerObject* ControllerDevice::FindObject(uint32_t objectType) const {
    for (const ControllerObject& object : objects_) {
        if (object.objectType == objectType) {
            return &object;
        }
    }
    return nullptr;
}

int ControllerDevice::SetIndicator(int index, int mode, bool on) {
    if (index < -1 || index > kIndicatorLights) {
        return 11;
    }
    if (on) {
        const uint8_t modeBits = mode == 1 ? kMode01 : mode == 2 ? kMode11 : kMode10;
        indicatorByte_ = static_cast<uint8_t>((indicatorByte_ & ~kModeBits) | modeBits);
    }
    if (index >= 0 && index < kIndicatorLights) {
        const auto bit = static_cast<uint8_t>(1u << index);
        indicatorByte_ = static_cast<uint8_t>(on ? indicatorByte_ | bit : indicatorByte_ & ~bit);
    }
    return WriteIndicatorReport();
}

void ControllerDevice::ApplyIndicators(const OrraControllerMap& map) {
    for (const OrraInputMap& input : map.InputMaps) {
        const size_t blank = input.Name.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        const int number = indicatorNumber(input.Name, blank);
        // Indicator write failures are not acted on: a device without the report just stays dark.
        if (number != 6) {
            (void)SetIndicator(number, 0, input.ToggleState != 0);
        } else if (input.ToggleState == 0) {
            indicatorByte_ =
                static_cast<uint8_t>((indicatorByte_ & kLightBits) | kLight4 | kMode10);
            (void)WriteIndicatorReport();
            indicatorByte_ = static_cast<uint8_t>(indicatorByte_ & ~kLight5);
            (void)WriteIndicatorReport();
        } else {
            indicatorByte_ = static_cast<uint8_t>(indicatorByte_ & ~kLight4);
            (void)WriteIndicatorReport();
            indicatorByte_ =
                static_cast<uint8_t>((indicatorByte_ & kLightBits) | kLight5 | kMode10);
            (void)WriteIndicatorReport();
        }
    }
}

int ControllerDevice::WriteIndicatorReport() {
    // The report means indicator lights only on the maker's Pro controller; on another device's
    // HID interface the same bytes are some other output report of that device.
    if (!device_ || !IsProController()) {
        return 1;
    }
    const uint8_t report[2] = {0, indicatorByte_};
    return device_->writeOutputReport(report, sizeof report);
}

void ControllerDevice::lightsOff() {
    for (int light = 0; light < kIndicatorLights; ++light) {
        (void)SetIndicator(light, 0, false);
    }
}

void ControllerDevice::LoadObjects() {
    if (!device_) {
        return;
    }
    objects_ = device_->objects();
    if (IsProController()) {
        lightsOff();
        indicatorByte_ = static_cast<uint8_t>((indicatorByte_ & kLightBits) | kLight4 | kMode10);
        (void)WriteIndicatorReport();
    }
}

void ControllerDevice::Release() {
    if (!device_) {
        return;
    }
    lightsOff();
    device_->unacquire();
    device_.reset();
    objects_.clear();
}
