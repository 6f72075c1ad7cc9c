#pragma once
// --controller FILE: a virtual game controller attached to the demo's session.

#include <array>
#include <string>

class Mediator;

namespace orra::demo {

// Attaches the virtual controllers described in a file (the format of
// src/controllers/VirtualJoystickSource.h) to the session's controller set and loads a profile
// that maps the first controller's stick: "X Axis" to "Pan Right/Left" and "Y Axis" to
// "Dolly In/Out", both with gain 1.0 and the linear curve. The host callbacks then poll it with
// the tracking stream. Main thread. Removes its temporary profile folder when destroyed.
class DemoController {
  public:
    DemoController() = default;
    ~DemoController();
    DemoController(const DemoController&) = delete;
    DemoController& operator=(const DemoController&) = delete;

    // false with a one-line reason: *badFile when the file itself is at fault (unreadable or
    // malformed), else the controller could not be attached.
    bool attach(Mediator& m, const std::string& path, std::string* error, bool* badFile);

    // The two halves of attach() for the demo's window, where the launch command enumerates the
    // controllers and loads their profile in between: the devices only, then the stick mapping on
    // the first map of whatever profile is loaded. Same results as attach().
    bool attachDevices(Mediator& m, const std::string& path, std::string* error, bool* badFile);
    bool mapStick(Mediator& m, const std::string& path, std::string* error, bool* badFile);

    // The first controller's device name, as its profile map names it.
    const std::string& deviceName() const { return deviceName_; }

  private:
    std::string profileFolder_;  // empty until attach made it
    std::string deviceName_;
};

}  // namespace orra::demo
