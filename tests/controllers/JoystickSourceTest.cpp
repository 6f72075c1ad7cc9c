/*
 * Unit tests for the controller layer. They cover GUID text parsing and name-based GUIDs, and the
 * mapping from evdev capabilities and snapshots to joystick objects and 0..65535 state. They also
 * cover the evdev source's discovery, reopening and permission reporting, hidraw report writing,
 * parsing of the Pro controller id settings, and the virtual device description language. Evdev
 * tests run against a temporary folder and a ScriptedNode factory whose answers come from a shared
 * ScriptedNodes map. A test can therefore change what a node reports between calls on a device it
 * already holds.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "controllers/ControllerSet.h"
#include "controllers/EvdevJoystickSource.h"
#include "controllers/EvdevMapping.h"
#include "controllers/Guid.h"
#include "controllers/HidrawReport.h"
#include "controllers/ProControllerIds.h"
#include "controllers/VirtualJoystickSource.h"
#include "platform/SettingsStore.h"

namespace orra::controllers {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named folder under /tmp for one test and deletes it, with everything inside,
// when it goes out of scope.
class TempDir {
  public:
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX of this writable array in place, so it cannot be a
        // string literal.
        char pattern[] = "/tmp/orra-controllers-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing inside a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(Guid, TextRoundTripAndMalformedTexts) {
    const std::string text = "{A36D02E0-C9F3-11CF-BFC7-444553540000}";
    Guid guid;
    ASSERT_TRUE(guidFromText(text, &guid));
    EXPECT_EQ(guid.data1, 0xA36D02E0u);
    EXPECT_EQ(guidToText(guid), text);
    // Lower-case hex is accepted and prints back in upper case, so both spellings name the same
    // GUID.
    ASSERT_TRUE(guidFromText("{a36d02e0-c9f3-11cf-bfc7-444553540000}", &guid));
    EXPECT_EQ(guidToText(guid), text);

    for (const char* bad :
         {"", "{}", "A36D02E0-C9F3-11CF-BFC7-444553540000", "{A36D02E0-C9F3-11CF-BFC7-444553540000",
          "{A36D02E0-C9F3-11CF-BFC7-44455354000X}", "{A36D02E0+C9F3-11CF-BFC7-444553540000}",
          "{ 36D02E0-C9F3-11CF-BFC7-444553540000}"}) {
        SCOPED_TRACE(bad);
        Guid untouched;
        // data1 is preset to 7 so the check below catches a parser that writes a partial result
        // before reporting failure.
        untouched.data1 = 7;
        EXPECT_FALSE(guidFromText(bad, &untouched));
        EXPECT_EQ(untouched.data1, 7u);
    }
}

// Equal input strings must give equal GUIDs. A one-character difference in the port path must give
// a different GUID, so two identical controllers in different ports stay apart.
TEST(Guid, NameBasedGuidsAreStableAndDistinct) {
    EXPECT_EQ(nameBasedGuid("evdev:0003:046d:c216:0110:usb-1/input0"),
              nameBasedGuid("evdev:0003:046d:c216:0110:usb-1/input0"));
    EXPECT_NE(nameBasedGuid("evdev:0003:046d:c216:0110:usb-1/input0"),
              nameBasedGuid("evdev:0003:046d:c216:0110:usb-2/input0"));
}

// A typical pad with two signed stick axes, three unsigned axes with different maxima, a hat, four
// gamepad buttons and one keyboard key. The mapping tests therefore see capabilities it must keep
// as well as ones it must filter out.
EvdevCapabilities gamepad() {
    EvdevCapabilities caps;
    caps.absAxes = {{ABS_X, -32768, 32767}, {ABS_Y, -32768, 32767}, {ABS_RX, 0, 255},
                    {ABS_RZ, 0, 1023},      {ABS_THROTTLE, 0, 255}, {ABS_HAT0X, -1, 1}};
    for (unsigned code : {BTN_SOUTH, BTN_EAST, BTN_START, BTN_TRIGGER_HAPPY1, KEY_A}) {
        caps.keys.set(code);
    }
    return caps;
}

TEST(EvdevMapping, ObjectsFollowTheWindowsLayout) {
    const EvdevLayout layout = mapCapabilities(gamepad());
    struct Expected {
        const char* name;
        int button;
        uint32_t type;
        const Guid* guid;
    };
    // Axes come first in slot order, then buttons. In objectType the low byte is 0x02 for an axis
    // or 0x04 for a button, and the next byte counts the object within its kind, so Button 3 is
    // 0x304.
    const Expected expected[] = {
        {"X Axis", 0, 0x002, &kGuidXAxis},      {"Y Axis", 0, 0x102, &kGuidYAxis},
        {"X Rotation", 0, 0x202, &kGuidRxAxis}, {"Z Rotation", 0, 0x302, &kGuidRzAxis},
        {"Slider", 0, 0x402, &kGuidSlider},     {"Button 0", 1, 0x004, &kGuidButton},
        {"Button 1", 1, 0x104, &kGuidButton},   {"Button 2", 1, 0x204, &kGuidButton},
        {"Button 3", 1, 0x304, &kGuidButton}};
    ASSERT_EQ(layout.objects.size(), std::size(expected));
    for (size_t i = 0; i < layout.objects.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(layout.objects[i].name, expected[i].name);
        EXPECT_EQ(layout.objects[i].button, expected[i].button);
        EXPECT_EQ(layout.objects[i].objectType, expected[i].type);
        EXPECT_EQ(layout.objects[i].typeGuid, *expected[i].guid);
    }
    // Buttons in ascending code order; keyboard keys and hats are not objects.
    EXPECT_EQ(layout.buttonCodes,
              (std::vector<unsigned>{BTN_SOUTH, BTN_EAST, BTN_START, BTN_TRIGGER_HAPPY1}));
    // Ry has no object in this layout, but its GUID constant must still print as this text.
    EXPECT_EQ(guidToText(kGuidRyAxis), "{A36D02F5-C9F3-11CF-BFC7-444553540000}");
}

TEST(EvdevMapping, StateIsRescaledAndButtonsFollowTheirCodes) {
    const EvdevLayout layout = mapCapabilities(gamepad());
    EvdevSnapshot snapshot;
    snapshot.abs[ABS_X] = -32768;
    snapshot.abs[ABS_Y] = 32767;
    snapshot.abs[ABS_RX] = 128;
    snapshot.abs[ABS_RZ] = 5000;  // past its maximum
    snapshot.abs[ABS_THROTTLE] = 255;
    snapshot.keys.set(BTN_START);
    // mapState rescales each axis into 0..65535 from its own range. ABS_X at its minimum gives 0
    // and ABS_Y at its maximum gives 65535. ABS_RX 128 of 0..255 gives 128 * 65535 / 255 = 32896,
    // and ABS_RZ past its maximum clamps to 65535.
    const JoystickState state = mapState(layout, snapshot);
    EXPECT_EQ(state.axes[0], 0);
    EXPECT_EQ(state.axes[1], 65535);
    EXPECT_EQ(state.axes[2], 0);  // no Z axis
    EXPECT_EQ(state.axes[3], 32896);
    EXPECT_EQ(state.axes[5], 65535);
    EXPECT_EQ(state.sliders[0], 65535);
    // BTN_START is the third button code in ascending order, so it lands in buttons[2]; unpressed
    // buttons read 0.
    EXPECT_EQ(state.buttons[2], kButtonPressed);
    EXPECT_EQ(state.buttons[0], 0);
}

TEST(EvdevMapping, Rescale) {
    struct Case {
        int value, minimum, maximum, expected;
    };
    // The expectations fit (value - minimum) * 65535 / (maximum - minimum) clamped to 0..65535.
    // For example, 0 in -32768..32767 gives 32768 * 65535 / 65535 = 32768, and -5 below a zero
    // minimum clamps to 0. A zero-width range gives 0 instead of dividing by zero, and the full
    // int32 range reaches 65535 without overflowing.
    const Case cases[] = {{-32768, -32768, 32767, 0},
                          {0, -32768, 32767, 32768},
                          {32767, -32768, 32767, 65535},
                          {0, 0, 255, 0},
                          {255, 0, 255, 65535},
                          {-5, 0, 255, 0},
                          {3, 3, 3, 0},
                          {INT32_MAX, INT32_MIN, INT32_MAX, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.minimum) + ".." +
                     std::to_string(c.maximum));
        EXPECT_EQ(rescaleAxis(c.value, c.minimum, c.maximum), c.expected);
    }
}

TEST(EvdevMapping, RecognisesGameControllers) {
    EvdevCapabilities stick;
    stick.absAxes = {{ABS_X, 0, 1023}, {ABS_Y, 0, 1023}};
    // The touchpad differs from the accepted stick only by BTN_TOOL_FINGER, and the accelerometer
    // only by its flag, so each check isolates one rejecting property.
    EvdevCapabilities touchpad = stick;
    touchpad.keys.set(BTN_TOOL_FINGER);
    EvdevCapabilities mouse;
    mouse.keys.set(BTN_LEFT);
    mouse.hasRelativeAxes = true;
    EvdevCapabilities accelerometer = stick;
    accelerometer.isAccelerometer = true;
    EvdevCapabilities keyboard;
    keyboard.keys.set(KEY_A);

    EXPECT_TRUE(isGameController(gamepad()));
    EXPECT_TRUE(isGameController(stick));
    EXPECT_FALSE(isGameController(touchpad));
    EXPECT_FALSE(isGameController(mouse));
    EXPECT_FALSE(isGameController(accelerometer));
    EXPECT_FALSE(isGameController(keyboard));
}

TEST(EvdevSource, EmptyInputFolderHasNoControllers) {
    TempDir dir;
    EvdevPaths paths;
    paths.inputDir = (dir.path() / "input").string();
    fs::create_directories(paths.inputDir);
    // A regular file named like an event node cannot be opened as one; the scan must skip it and
    // still succeed.
    std::ofstream(paths.inputDir + "/event0") << "not a device";
    std::vector<std::unique_ptr<JoystickDevice>> devices;
    EXPECT_TRUE(makeEvdevJoystickSource(paths)->enumerate(&devices));
    EXPECT_TRUE(devices.empty());
    // A missing input folder also counts as a successful scan that finds nothing.
    paths.inputDir = (dir.path() / "missing").string();
    EXPECT_TRUE(makeEvdevJoystickSource(paths)->enumerate(&devices));
}

TEST(EvdevSource, FindsTheHidrawNodeThroughSysfs) {
    TempDir dir;
    EvdevPaths paths;
    paths.sysClassInput = (dir.path() / "sys").string();
    paths.hidrawDir = "/devroot";
    // The hidraw node is looked up under the event's device/device/hidraw folder in sysfs and
    // reported under hidrawDir with the same name. event6 has the folder chain but no hidraw
    // entry.
    fs::create_directories(dir.path() / "sys/event5/device/device/hidraw/hidraw3");
    fs::create_directories(dir.path() / "sys/event6/device/device");
    EXPECT_EQ(findHidrawNode(paths, "event5"), "/devroot/hidraw3");
    EXPECT_EQ(findHidrawNode(paths, "event6"), "");
    // A name with a path component yields an empty result too.
    EXPECT_EQ(findHidrawNode(paths, "../event5"), "");
}

// Event nodes as a test scripts them: what opening each path finds now.
struct ScriptedNodes {
    // One scripted node: the errno that open returns (0 opens it), the identity and capabilities
    // it reports once open, the errno that drain returns, and the ABS_X value read back.
    struct Entry {
        int openError = 0;
        EvdevIdentity identity;
        EvdevCapabilities caps;
        int drainError = 0;
        int32_t x = 0;
    };
    // Keyed by full node path; a path absent here opens with ENOENT.
    std::map<std::string, Entry> byPath;
};

// Looks up its open path in the shared script on every call. A test that edits an entry after the
// device was opened therefore changes what the device sees on its next call.
class ScriptedNode : public EvdevNode {
  public:
    explicit ScriptedNode(std::shared_ptr<ScriptedNodes> nodes) : nodes_(std::move(nodes)) {}
    int open(const std::string& path) override {
        const auto it = nodes_->byPath.find(path);
        const int rc = it == nodes_->byPath.end() ? ENOENT : it->second.openError;
        // Only a successful open records the path; isOpen and entry() depend on it being
        // non-empty.
        path_ = rc == 0 ? path : "";
        return rc;
    }
    void close() override { path_.clear(); }
    bool isOpen() const override { return !path_.empty(); }
    EvdevIdentity identity() const override { return entry().identity; }
    EvdevCapabilities capabilities() const override { return entry().caps; }
    int drain() override { return entry().drainError; }
    // Only ABS_X is scripted; every other type and code reads 0.
    int32_t value(unsigned type, unsigned code) const override {
        return type == EV_ABS && code == ABS_X ? entry().x : 0;
    }

  private:
    // std::map::at throws std::out_of_range for a path that is not in the map, so this is only
    // usable while a scripted path is open.
    const ScriptedNodes::Entry& entry() const { return nodes_->byPath.at(path_); }
    std::shared_ptr<ScriptedNodes> nodes_;
    std::string path_;
};

// An evdev source over scripted nodes, with event files in a temporary input folder.
struct ScriptedEvdev {
    // Creates empty files for the given event names so the directory scan finds them; what each
    // node holds comes from nodes, not from the file.
    explicit ScriptedEvdev(const std::vector<std::string>& events) {
        paths.inputDir = (dir.path() / "input").string();
        paths.sysClassInput = (dir.path() / "sys").string();
        paths.hidrawDir = (dir.path() / "dev").string();
        fs::create_directories(paths.inputDir);
        for (const std::string& event : events) {
            std::ofstream(paths.inputDir + "/" + event).close();
        }
    }
    std::string node(const std::string& event) const { return paths.inputDir + "/" + event; }
    // Writes the sysfs capabilities/key file for an event, which holds one hex word per unsigned
    // long with the highest word first.
    void sysfsKeys(const std::string& event, const std::string& words) const {
        const fs::path folder = fs::path(paths.sysClassInput) / event / "device" / "capabilities";
        fs::create_directories(folder);
        std::ofstream(folder / "key") << words << "\n";
    }
    // The factory lambda copies the shared_ptr, so every ScriptedNode this source makes reads the
    // same ScriptedNodes that the test keeps editing.
    std::unique_ptr<JoystickSource> source() const {
        return makeEvdevJoystickSource(
            paths, [nodes = nodes] { return std::make_unique<ScriptedNode>(nodes); });
    }

    TempDir dir;
    EvdevPaths paths;
    std::shared_ptr<ScriptedNodes> nodes = std::make_shared<ScriptedNodes>();
};

// Builds a minimal controller with one 0..255 X axis and BTN_SOUTH. Bus, vendor and product are
// fixed, so two pads differ only by the name and physical path the caller passes.
ScriptedNodes::Entry pad(const std::string& name, const std::string& phys) {
    ScriptedNodes::Entry entry;
    entry.identity.name = name;
    entry.identity.phys = phys;
    entry.identity.bustype = 3;
    entry.identity.vendor = 0x1234;
    entry.identity.product = 0x0001;
    entry.caps.absAxes = {{ABS_X, 0, 255}};
    entry.caps.keys.set(BTN_SOUTH);
    return entry;
}

TEST(EvdevSource, ReopenedNodeMustHoldTheSameController) {
    ScriptedEvdev evdev({"event3"});
    evdev.nodes->byPath[evdev.node("event3")] = pad("Pad", "usb-1/input0");
    std::vector<std::unique_ptr<JoystickDevice>> devices;
    ASSERT_TRUE(evdev.source()->enumerate(&devices));
    ASSERT_EQ(devices.size(), 1u);
    JoystickDevice& device = *devices[0];
    JoystickState state;
    // X at 255 of 0..255 must read back as 65535 after a poll.
    evdev.nodes->byPath[evdev.node("event3")].x = 255;
    ASSERT_EQ(device.poll(), 0);
    ASSERT_EQ(device.readState(&state), 0);
    EXPECT_EQ(state.axes[0], 65535);

    // Unplugged; another controller of the same make and name takes the node in another port.
    evdev.nodes->byPath[evdev.node("event3")].drainError = ENODEV;
    // drain failing with ENODEV makes poll fail.
    EXPECT_NE(device.poll(), 0);
    // The new entry has the same name, bus, vendor and product but a different phys. acquire must
    // refuse it, and poll and readState keep failing, because the node no longer holds the
    // enumerated controller.
    evdev.nodes->byPath[evdev.node("event3")] = pad("Pad", "usb-2/input0");
    EXPECT_NE(device.acquire(), 0);
    EXPECT_NE(device.poll(), 0);
    EXPECT_NE(device.readState(&state), 0);
    const uint8_t report[2] = {0, 0x10};
    // Writing an output report fails as well, returning 1.
    EXPECT_EQ(device.writeOutputReport(report, 2), 1);

    // The controller itself back in its port reads again.
    evdev.nodes->byPath[evdev.node("event3")] = pad("Pad", "usb-1/input0");
    // Restoring the original phys lets acquire reopen the node.
    ASSERT_EQ(device.acquire(), 0);
    ASSERT_EQ(device.poll(), 0);
    EXPECT_EQ(device.readState(&state), 0);
}

TEST(EvdevSource, ControllersThatCannotBeOpenedAreReportedOnceWithAHint) {
    ScriptedEvdev evdev({"event1", "event2", "event4"});
    for (const char* event : {"event1", "event2"}) {
        // Both nodes refuse to open with EACCES. event4's file exists but has no script entry, so
        // opening it fails with ENOENT.
        evdev.nodes->byPath[evdev.node(event)].openError = EACCES;
    }
    // event1 has gamepad buttons (BTN_SOUTH, 0x130), event2 only keyboard keys; event4 is gone.
    evdev.sysfsKeys(
        "event1", sizeof(unsigned long) == 8 ? "1000000000000 0 0 0 0" : "10000 0 0 0 0 0 0 0 0 0");
    evdev.sysfsKeys("event2", "40000000");
    std::vector<std::string> lines;
    // The set builds its source through this factory, and the reporter collects every line the set
    // emits.
    ControllerSet set([&evdev] { return evdev.source(); });
    set.SetReporter([&lines](const std::string& line) { lines.push_back(line); });
    // Only event1 is listed as inaccessible, because its sysfs keys include a gamepad button while
    // event2 has a keyboard key only.
    EXPECT_EQ(set.EnumerateControllers(), 3);
    EXPECT_EQ(set.InaccessibleNodes(), std::vector<std::string>{evdev.node("event1")});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(evdev.node("event1")), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("permission denied"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("README"), std::string::npos) << lines[0];

    // Access granted: the controller is found, and nothing more is reported.
    EXPECT_EQ(set.EnumerateControllers(), 3);
    // Once event1 opens and reports a pad, the scan returns 0, the device is listed and the
    // inaccessible list is cleared.
    evdev.nodes->byPath[evdev.node("event1")] = pad("Pad", "usb-1/input0");
    EXPECT_EQ(set.EnumerateControllers(), 0);
    EXPECT_EQ(set.Devices().size(), 1u);
    EXPECT_TRUE(set.InaccessibleNodes().empty());
    EXPECT_EQ(lines.size(), 1u);
}

// Reads the whole file as raw bytes.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

TEST(HidrawReport, WriteResults) {
    TempDir dir;
    const fs::path node = dir.path() / "hidraw0";
    std::ofstream(node).close();
    const uint8_t report[2] = {0, 0x91};
    // 0 means both bytes were written to the existing node.
    EXPECT_EQ(writeHidReport(node.string(), report, 2), 0);
    EXPECT_EQ(fileBytes(node), (std::vector<uint8_t>{0, 0x91}));
    // Nothing is created where no node exists.
    EXPECT_EQ(writeHidReport((dir.path() / "hidraw1").string(), report, 2), 2);
    EXPECT_FALSE(fs::exists(dir.path() / "hidraw1"));
    EXPECT_EQ(writeHidReport(dir.path().string(), report, 2), 2);
    // /dev/full accepts the open but fails every write, which returns 3.
    EXPECT_EQ(writeHidReport("/dev/full", report, 2), 3);
}

TEST(ProControllerIds, ParsesSettingTexts) {
    struct Case {
        const char* vendor;
        const char* products;
        bool ok;
    };
    // matches takes the vendor in the low 16 bits and the product in the high 16 bits. Ids may be
    // hex with 0x or decimal, padded with spaces and separated by commas or spaces. Rejected: a
    // vendor past 16 bits, no products, negative or non-numeric values, nine products, a bare 0x
    // and exponent notation.
    const Case cases[] = {{"0x1234", "0x0001,0x0002", true},
                          {"4660", "1 2", true},
                          {" 0x1234 ", " 0x0001 , 0x0002 ", true},
                          {"0x12345", "1,2", false},
                          {"0x1234", "", false},
                          {"-1", "1,2", false},
                          {"0x1234", "1,x", false},
                          {"abc", "1", false},
                          {"0x1234", "1,2,3,4,5,6,7,8,9", false},
                          // Leading zeros are decimal, never octal.
                          {"04660", "0001,0002", true},
                          {"0x1234", "09 0002", true},
                          {"0x", "2", false},
                          {"0x1234", "0x", false},
                          {"0x1234", "0x00002 1e3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " / " + c.products);
        ProControllerIds ids;
        EXPECT_EQ(ProControllerIds::parse(c.vendor, c.products, &ids), c.ok);
        // Every accepted case names vendor 0x1234 (decimal 4660), with product 2 among its
        // products and product 3 not.
        if (c.ok) {
            EXPECT_TRUE(ids.matches(0x1234u | (2u << 16)));
            EXPECT_FALSE(ids.matches(0x1234u | (3u << 16)));
            EXPECT_FALSE(ids.matches(0x1235u | (1u << 16)));
        }
    }
}

TEST(ProControllerIds, ReadsTheSettingsStore) {
    TempDir dir;
    orra::platform::SettingsStore store((dir.path() / "settings.ini").string());
    // Without the two settings, no products are loaded.
    EXPECT_TRUE(ProControllerIds::fromSettings(store).products.empty());
    ASSERT_TRUE(store.writeString("ProControllerVendorId", "0x1234"));
    ASSERT_TRUE(store.writeString("ProControllerProductIds", "0x0001,0x0002"));
    EXPECT_TRUE(ProControllerIds::fromSettings(store).matches(0x1234u | (1u << 16)));
    // An unparsable product list leaves the result no longer matching product 1.
    ASSERT_TRUE(store.writeString("ProControllerProductIds", "garbage"));
    EXPECT_FALSE(ProControllerIds::fromSettings(store).matches(0x1234u | (1u << 16)));
}

TEST(VirtualDevices, ParsesADescription) {
    // Covers the description syntax: '#' starts a comment anywhere on a line, and device names are
    // trimmed. ids takes vendor then product, axes are listed by letter in any order, xN holds a
    // state for N polls, and Bn=1 presses button n.
    const char* text =
        "# two devices\n"
        "device  Pro Hand Controller  \n"
        "ids 0x1234 2\n"
        "axes Z X\n"
        "sliders 2\n"
        "buttons 3   # trailing comment\n"
        "state x3 X=10 B2=1\n"
        "state Z=65535\n"
        "device Pad\n";
    std::vector<VirtualDeviceSpec> devices;
    std::string error;
    ASSERT_TRUE(parseVirtualDevices(text, &devices, &error)) << error;
    ASSERT_EQ(devices.size(), 2u);
    const VirtualDeviceSpec& pro = devices[0];
    EXPECT_EQ(pro.name, "Pro Hand Controller");
    ASSERT_TRUE(pro.ids.has_value());
    EXPECT_EQ(pro.ids->first, 0x1234);
    EXPECT_EQ(pro.ids->second, 2);
    EXPECT_EQ(pro.axes, (std::array<bool, kAxisSlots>{true, false, true, false, false, false}));
    EXPECT_EQ(pro.sliders, 2);
    EXPECT_EQ(pro.buttons, 3);
    ASSERT_EQ(pro.script.size(), 2u);
    // x3 sets a hold of 3 polls on the first state.
    EXPECT_EQ(pro.script[0].hold, 3u);
    // Each state starts from the one before.
    EXPECT_EQ(pro.script[1].state.axes[0], 10);
    EXPECT_EQ(pro.script[1].state.axes[2], 65535);
    EXPECT_EQ(pro.script[1].state.buttons[2], kButtonPressed);
    // A device with no ids line has no ids.
    EXPECT_FALSE(devices[1].ids.has_value());
}

TEST(VirtualDevices, ScriptAdvancesOnePollAtATimeAndHoldsTheLastState) {
    std::vector<VirtualDeviceSpec> specs;
    // The script shows X=1 for two polls, fails for two polls, then shows X=2.
    ASSERT_TRUE(parseVirtualDevices("device Pad\naxes X\nstate x2 X=1\nfail x2\nstate X=2\n",
                                    &specs, nullptr));
    VirtualJoystickSource source(specs);
    std::vector<std::unique_ptr<JoystickDevice>> devices;
    ASSERT_TRUE(source.enumerate(&devices));
    ASSERT_EQ(devices.size(), 1u);
    std::vector<int> seen;  // the X value, or -1 for a failed poll
    for (int i = 0; i < 7; ++i) {
        if (devices[0]->poll() != 0) {
            // An unplugged device cannot be acquired either.
            EXPECT_NE(devices[0]->acquire(), 0);
            seen.push_back(-1);
            continue;
        }
        JoystickState state;
        ASSERT_EQ(devices[0]->readState(&state), 0);
        seen.push_back(state.axes[0]);
    }
    // Seven polls: two of X=1, two failures, then X=2 repeated past the end of the script.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, -1, -1, 2, 2, 2}));
}

TEST(VirtualDevices, RejectsBadInputWithTheLineNumber) {
    // Besides the cases noted inline, each text fails for one reason: a number out of range, an
    // unknown axis letter or keyword, a zero hold, a value without '=', or a fail line that
    // carries values.
    const std::string bad[] = {"ids 1 2\n",                        // before any device
                               "device\n",                         // no name
                               "device " + std::string(260, 'n'),  // name too long
                               "device P\nids 1\n",
                               "device P\nids 1 65536\n",
                               "device P\naxes X W\n",
                               "device P\nbuttons 129\n",
                               "device P\nsliders -1\n",
                               "device P\nstate X=65536\n",
                               "device P\nstate B128=1\n",
                               "device P\nstate B1=2\n",
                               "device P\nstate x0 X=1\n",
                               "device P\nstate X\n",
                               "device P\nguid {nope}\n",
                               "device P\nfly away\n",
                               "device P\nnohid please\n",
                               "device P\nfail x0\n",
                               "device P\nfail X=1\n"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text.substr(0, 40));
        // The output vector starts with one element, so the size check proves a failed parse
        // leaves it untouched.
        std::vector<VirtualDeviceSpec> devices(1);
        std::string error;
        EXPECT_FALSE(parseVirtualDevices(text, &devices, &error));
        // rfind from position 0 tests that the message starts with "line ".
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
        EXPECT_EQ(devices.size(), 1u) << "devices untouched";
    }
    std::string many;
    // Builds kMaxVirtualDevices + 1 device lines, one more than the parser accepts.
    for (size_t i = 0; i <= kMaxVirtualDevices; ++i) {
        many += "device P\n";
    }
    std::vector<VirtualDeviceSpec> devices;
    EXPECT_FALSE(parseVirtualDevices(many, &devices, nullptr));
}

}  // namespace
}  // namespace orra::controllers
