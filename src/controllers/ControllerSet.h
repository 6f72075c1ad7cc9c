#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/ControllerObject.h"
#include "controllers/ControllerProfile.h"
#include "controllers/JoystickSource.h"
#include "controllers/ProControllerIds.h"

// One attached game controller: its objects, its indicator lights and its polling into a
// controller map. Enumeration, release and indicator calls run on the host's main thread; polling
// runs on one thread at a time (the main thread, or the capture-server thread while it serves).
class ControllerDevice {
  public:
    static constexpr int kIndicatorLights = 6;

    ControllerDevice(std::unique_ptr<orra::controllers::JoystickDevice> device,
                     orra::controllers::ProControllerIds proIds);
    ~ControllerDevice();
    ControllerDevice(const ControllerDevice&) = delete;
    ControllerDevice& operator=(const ControllerDevice&) = delete;

    // Reads the device into the current and previous values of map's input maps (nullptr: only
    // polls). 0, or the source's error of the failed step. A failed poll leaves map at rest, so
    // that nothing acts on values the device no longer reports: axes at the centre of the axis
    // range, every previous value equal to its current one. The first good poll after a failed
    // one starts afresh (previous values equal to the new ones), so a button held through the
    // gap is not a new press.
    int PollController(OrraControllerMap* map);

    // Instance name, "_", joystick id (0 when the id cannot be read).
    std::string DeviceName() const;
    // The instance name.
    std::string DeviceTypeName() const;
    // The instance GUID, braced upper-case text of 38 characters.
    std::string DeviceGuidText() const;
    // The maker's Pro hand controller, by its USB ids; false when they cannot be read.
    bool IsProController() const;
    // The first object with that type word, or nullptr.
    const ControllerObject* FindObject(uint32_t objectType) const;

    // index -1..6 (0-5 a light; -1 and 6 change no light). When on, the mode bits become 01 for
    // mode 1, 11 for mode 2, 10 otherwise. 0, 11 for an index out of range (nothing sent), or the
    // result of WriteIndicatorReport.
    int SetIndicator(int index, int mode, bool on);
    // Shows the toggle states of map's input maps on the lights: the number after the first blank
    // of an input's name picks the light; number 6 switches between lights 4 and 5.
    void ApplyIndicators(const OrraControllerMap& map);
    // Sends the indicator byte to the Pro controller: 0 written, 1 the HID path cannot be found
    // (or the device is not the Pro controller: nothing is sent), 2 it cannot be opened, 3 the
    // write failed.
    int WriteIndicatorReport();

    // Reads the object list; on the Pro controller also runs the start-up light sequence.
    void LoadObjects();
    // Switches every light off and closes the device; the objects are dropped.
    void Release();

    const std::vector<ControllerObject>& Objects() const { return objects_; }
    uint8_t IndicatorByte() const { return indicatorByte_; }
    int32_t AxisRange() const { return axisRange_; }
    // Full scale of a scaled axis; profile loading sets it to the session's axis range.
    void SetAxisRange(int32_t range) { axisRange_ = range; }

  private:
    int32_t scaleAxis(int32_t raw) const;
    int readDevice(orra::controllers::JoystickState* state);
    void restInputs(OrraControllerMap* map) const;
    void lightsOff();

    std::unique_ptr<orra::controllers::JoystickDevice> device_;  // null once released
    orra::controllers::ProControllerIds proIds_;
    std::vector<ControllerObject> objects_;
    uint8_t indicatorByte_ = 0;
    int32_t axisRange_ = 0;
    bool resync_ = false;  // a poll failed since the last good one
};

// Makes the platform's joystick layer; nullptr when it cannot be created.
using JoystickSourceFactory = std::function<std::unique_ptr<orra::controllers::JoystickSource>()>;

// The attached game controllers, in the order the platform enumerates them. Main thread only.
class ControllerSet {
  public:
    // Uses the evdev source (real controllers under /dev/input).
    ControllerSet();
    explicit ControllerSet(JoystickSourceFactory factory);
    ~ControllerSet();  // releases every device
    ControllerSet(const ControllerSet&) = delete;
    ControllerSet& operator=(const ControllerSet&) = delete;

    // 0 success, 1 the joystick source could not be created, 2 enumeration failed, 3 no game
    // controller is attached. Releases the previous devices first.
    [[nodiscard]] int EnumerateControllers();
    // Switches off every device's lights and releases every device; the list is then empty.
    void ReleaseControllers();

    // The source used by the next enumeration (tests and the demo use a virtual one).
    void SetSourceFactory(JoystickSourceFactory factory);
    // Ids of the Pro controller for the next enumerations; without them (nullopt) each enumeration
    // reads them from the settings store.
    void SetProControllerIds(std::optional<orra::controllers::ProControllerIds> ids);

    // Shared so that an association made by profile loading can notice a device released since.
    const std::vector<std::shared_ptr<ControllerDevice>>& Devices() const { return devices_; }

    // Game controllers the last enumeration was not allowed to open, by node path.
    const std::vector<std::string>& InaccessibleNodes() const { return inaccessible_; }
    // Where a line for the operator goes (a node that cannot be opened, with a hint); each node
    // is reported once in the set's life. Standard error until set.
    void SetReporter(std::function<void(const std::string&)> reporter);

  private:
    void reportInaccessibleNodes();

    JoystickSourceFactory factory_;
    std::function<void(const std::string&)> reporter_;
    std::vector<std::string> inaccessible_;
    std::vector<std::string> reported_;
    std::optional<orra::controllers::ProControllerIds> proIds_;
    std::unique_ptr<orra::controllers::JoystickSource> source_;  // made by each enumeration
    std::vector<std::shared_ptr<ControllerDevice>> devices_;
};

// One entry of profile loading's association of attached devices to controller maps. Both links
// are weak: a later enumeration releases the device, and any change of the profile that removes
// the map (a read, a clear, a new profile) ends the map's link; polling then skips the entry.
struct ControllerDeviceMap {
    std::weak_ptr<ControllerDevice> device;
    ControllerMapRef map;  // a map of the Mediator's profile; not owned
};
