#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controllers/Guid.h"
#include "controllers/JoystickObjects.h"
#include "controllers/JoystickSource.h"

// Scripted game controllers for tests and the demo, described in a small text file:
//
//   # a comment; blank lines are ignored; keywords are case-sensitive
//   device Pro Hand Controller   starts a device; its instance name is the rest of the line
//   ids 0x1234 0x0001            USB vendor and product id (decimal or 0x hex); without this line
//                                the ids cannot be read
//   guid {01234567-89AB-CDEF-0123-456789ABCDEF}   instance GUID (default: made from name and ids)
//   axes X Y Z RX RY RZ          the axes it has, any subset in any order
//   sliders 1                    0 to 2 sliders
//   buttons 12                   0 to 128 buttons ("Button 0" upward)
//   hid /path/to/file            indicator reports are also written to this file
//   nohid                        indicator reports fail with 1 (no HID path)
//   absent                       the device is listed but cannot be opened (left out)
//   state X=32767 B3=1           the state of one poll; raw axes X Y Z RX RY RZ S0 S1 0..65535,
//   state x100 Y=0               buttons B0..B127 0 or 1; "xN" holds it for N polls (default 1).
//                                Each state starts from the one before; after the last state
//                                the last one is held.
//   fail x3                      the next N polls fail (default 1), as an unplugged device does;
//                                a state after it starts from the state before it
//
// Objects come in the same order and with the same names and type words as real controllers.
namespace orra::controllers {

// One step of a device's script: a state held for some polls, or polls that fail.
struct VirtualStep {
    JoystickState state;
    uint32_t hold = 1;  // polls
    bool fails = false;
};

struct VirtualDeviceSpec {
    std::string name;
    std::optional<std::pair<uint16_t, uint16_t>> ids;  // vendor, product
    std::optional<Guid> guid;
    std::array<bool, kAxisSlots> axes{};
    int sliders = 0;
    int buttons = 0;
    std::string hidPath;
    bool hidMissing = false;
    bool absent = false;
    std::vector<VirtualStep> script;
};

// Limits that keep a malformed or hostile file from allocating without bound.
constexpr size_t kMaxVirtualDevices = 16;
constexpr size_t kMaxVirtualStates = 100000;
constexpr uint32_t kMaxVirtualHold = 10000000;
constexpr size_t kMaxVirtualFileSize = 4u * 1024u * 1024u;

// Parses the text format; false with a message naming the line on bad input (devices untouched).
bool parseVirtualDevices(const std::string& text, std::vector<VirtualDeviceSpec>* devices,
                         std::string* error);
// Reads and parses a file of at most kMaxVirtualFileSize bytes.
bool loadVirtualDevices(const std::string& path, std::vector<VirtualDeviceSpec>* devices,
                        std::string* error);

// Every indicator report sent to a virtual device, in order. Shared between the source and the
// test or tool that reads it; one thread at a time.
struct VirtualReport {
    int device = 0;  // position in the source's device list
    std::vector<uint8_t> bytes;
};
using VirtualReportLog = std::vector<VirtualReport>;

class VirtualJoystickSource : public JoystickSource {
  public:
    explicit VirtualJoystickSource(std::vector<VirtualDeviceSpec> devices,
                                   std::shared_ptr<VirtualReportLog> reports = nullptr);

    bool enumerate(std::vector<std::unique_ptr<JoystickDevice>>* devices) override;

  private:
    std::vector<VirtualDeviceSpec> specs_;
    std::shared_ptr<VirtualReportLog> reports_;
};

}  // namespace orra::controllers
