/*
 * Drives ControllerDevice and ControllerSet through VirtualControllers, which builds fake
 * joysticks and an indicator report log from a short text script. Each test enumerates the set
 * first, then polls an OrraControllerMap through a device or sets indicator lights. It checks the
 * CurrentValue/PreviousValue pairs, the result codes and the bytes written. Axis scaling depends
 * on SetAxisRange being called on the enumerated device, and only devices with Pro controller ids
 * get light reports, so the order enumerate, configure, poll runs through every test.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "VirtualControllers.h"
#include "controllers/JoystickObjects.h"

namespace orra::controllers::testing {
namespace {

// One generic pad with every axis, a slider and 8 buttons; raw values come from the script.
std::string padWithStates(const std::string& states) {
    // The tests use one state line per poll in order, so a test that polls twice lists two states;
    // raw axis values span 0 to 65535, as the scaling cases show.
    return "device Pad\nids 0x0001 0x0002\naxes X Y Z RX RY RZ\nsliders 1\nbuttons 8\n" + states;
}

TEST(ControllerDevice, ScalesRawAxesToTheAxisRange) {
    struct Case {
        int raw;
        int expected;
    };
    const Case cases[] = {{0, 0}, {32767, 499}, {65535, 1000}, {1, 0}, {65534, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE("raw " + std::to_string(c.raw));
        VirtualControllers pad(padWithStates("state X=" + std::to_string(c.raw) +
                                             " Y=" + std::to_string(c.raw) +
                                             " RZ=" + std::to_string(c.raw) + "\n"));
        ASSERT_EQ(pad.set->EnumerateControllers(), 0);
        // SetAxisRange acts on the device object that EnumerateControllers created, so it has to
        // follow enumeration.
        pad.device(0).SetAxisRange(1000);
        OrraControllerMap map;
        map.InputMaps = {inputFor(kGuidXAxis), inputFor(kGuidYAxis), inputFor(kGuidRzAxis)};
        ASSERT_EQ(pad.device(0).PollController(&map), 0);
        for (const auto& input : map.InputMaps) {
            EXPECT_EQ(input.CurrentValue, c.expected) << input.GUID;
        }
    }
}

// With the range still 0 after enumeration, even a full-scale raw 65535 scales to 0, so no axis
// moves until a range is set.
TEST(ControllerDevice, AxesReadZeroBeforeAProfileSetsTheRange) {
    VirtualControllers pad(padWithStates("state X=65535 Y=32767\n"));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    EXPECT_EQ(pad.device(0).AxisRange(), 0);
    OrraControllerMap map;
    map.InputMaps = {inputFor(kGuidXAxis), inputFor(kGuidYAxis)};
    ASSERT_EQ(pad.device(0).PollController(&map), 0);
    EXPECT_EQ(map.InputMaps[0].CurrentValue, 0);
    EXPECT_EQ(map.InputMaps[1].CurrentValue, 0);
}

// Both devices share the first id, so only the second id decides here whether IsProController
// holds.
TEST(ControllerDevice, ProControllerZAxisIsACoarseCount) {
    VirtualControllers devices(
        "device Pro\nids 0x1234 0x0002\naxes X Y Z\nstate Z=65535\nstate Z=2\n"
        "device Other\nids 0x1234 0x0003\naxes Z\nstate Z=65535\nstate Z=2\n");
    ASSERT_EQ(devices.set->EnumerateControllers(), 0);
    ASSERT_TRUE(devices.device(0).IsProController());
    ASSERT_FALSE(devices.device(1).IsProController());
    OrraControllerMap pro;
    OrraControllerMap other;
    pro.InputMaps = {inputFor(kGuidZAxis)};
    other.InputMaps = {inputFor(kGuidZAxis)};
    devices.device(0).SetAxisRange(1000);
    devices.device(1).SetAxisRange(1000);

    ASSERT_EQ(devices.device(0).PollController(&pro), 0);
    ASSERT_EQ(devices.device(1).PollController(&other), 0);
    // The Pro Z value ignores the axis range: 65535 / 4 truncated is 16383, while the other device
    // scales the same raw value to the full range of 1000.
    EXPECT_EQ(pro.InputMaps[0].CurrentValue, 16383);
    EXPECT_EQ(other.InputMaps[0].CurrentValue, 1000);

    // The next raw 2 gives 2 / 4 = 0, and the earlier 16383 moves into PreviousValue.
    ASSERT_EQ(devices.device(0).PollController(&pro), 0);
    EXPECT_EQ(pro.InputMaps[0].CurrentValue, 0);
    EXPECT_EQ(pro.InputMaps[0].PreviousValue, 16383);
}

// Polling leaves slider and POV inputs unread: the slider's preset 7 survives although S0 reads
// 65535, yet PreviousValue is still set to 7, so the shift of PreviousValue applies to these
// inputs as well.
TEST(ControllerDevice, SliderAndUnknownGuidsKeepTheirValue) {
    VirtualControllers pad(padWithStates("state S0=65535 X=65535\n"));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    pad.device(0).SetAxisRange(1000);
    OrraControllerMap map;
    map.InputMaps = {inputFor(kGuidSlider), inputFor(kGuidPov)};
    map.InputMaps[0].CurrentValue = 7;
    ASSERT_EQ(pad.device(0).PollController(&map), 0);
    EXPECT_EQ(map.InputMaps[0].CurrentValue, 7);
    EXPECT_EQ(map.InputMaps[0].PreviousValue, 7);
    EXPECT_EQ(map.InputMaps[1].CurrentValue, 0);
}

// Buttons are chosen by the instance number in the input's type word, not by their order in the
// map: pressing B3 sets input 0 only, and the next state releases B3 and presses B2, which swaps
// the two.
TEST(ControllerDevice, ButtonFollowsItsInstanceNumber) {
    VirtualControllers pad(padWithStates("state B3=1\nstate B3=0 B2=1\n"));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    OrraControllerMap map;
    map.InputMaps = {inputFor(kGuidButton, makeObjectType(kObjectTypePushButton, 3)),
                     inputFor(kGuidButton, makeObjectType(kObjectTypePushButton, 2)),
                     // Instance numbers past the 128 button bytes read 0.
                     inputFor(kGuidButton, makeObjectType(kObjectTypePushButton, 300))};
    ASSERT_EQ(pad.device(0).PollController(&map), 0);
    EXPECT_EQ(map.InputMaps[0].CurrentValue, 1);
    EXPECT_EQ(map.InputMaps[1].CurrentValue, 0);
    EXPECT_EQ(map.InputMaps[2].CurrentValue, 0);
    ASSERT_EQ(pad.device(0).PollController(&map), 0);
    EXPECT_EQ(map.InputMaps[0].CurrentValue, 0);
    EXPECT_EQ(map.InputMaps[0].PreviousValue, 1);
    EXPECT_EQ(map.InputMaps[1].CurrentValue, 1);
}

// Each GUID fails to parse: no braces, a non-hex final digit, one digit too many. The input keeps
// CurrentValue 42 but PreviousValue is still shifted to 42, so such an input never shows an edge.
TEST(ControllerDevice, MalformedGuidKeepsTheValueButMovesThePreviousOne) {
    VirtualControllers pad(padWithStates("state X=65535\n"));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    pad.device(0).SetAxisRange(1000);
    for (const char* guid :
         {"", "A36D02E0-C9F3-11CF-BFC7-444553540000", "{A36D02E0-C9F3-11CF-BFC7-44455354000G}",
          "{A36D02E0-C9F3-11CF-BFC7-4445535400000}"}) {
        SCOPED_TRACE(guid);
        OrraControllerMap map;
        OrraInputMap input;
        input.GUID = guid;
        input.CurrentValue = 42;
        input.PreviousValue = 5;
        map.InputMaps = {input};
        ASSERT_EQ(pad.device(0).PollController(&map), 0);
        EXPECT_EQ(map.InputMaps[0].CurrentValue, 42);
        EXPECT_EQ(map.InputMaps[0].PreviousValue, 42);
    }
}

// On each scripted failure the poll returns nonzero, the axis goes to the centre of the range
// (1000 / 2 = 500) with PreviousValue equal to it, and the button keeps its last state. The first
// good poll afterwards also copies its reading into PreviousValue, so a button held through the
// outage gives no new press. Only the later release and press produce edges, and the slider stays
// 7/7 throughout.
TEST(ControllerDevice, FailedPollRestsTheMapAndTheNextGoodPollStartsAfresh) {
    VirtualControllers pad(
        padWithStates("state X=65535 B0=1\nfail x2\nstate X=65535 B0=1\nstate B0=0\nstate B0=1\n"));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    pad.device(0).SetAxisRange(1000);
    OrraControllerMap map;
    map.InputMaps = {inputFor(kGuidXAxis),
                     inputFor(kGuidButton, makeObjectType(kObjectTypePushButton, 0)),
                     inputFor(kGuidSlider)};
    map.InputMaps[2].CurrentValue = 7;
    struct Poll {
        bool ok;
        int x, previousX;
        int button, previousButton;
    };
    const Poll polls[] = {
        {true, 1000, 0, 1, 0},    // pressed
        {false, 500, 500, 1, 1},  // failed: stick at the centre, no edge
        {false, 500, 500, 1, 1},
        {true, 1000, 1000, 1, 1},  // back, button still held: not a new press
        {true, 1000, 1000, 0, 1},
        {true, 1000, 1000, 1, 0},  // pressed again
    };
    for (size_t i = 0; i < std::size(polls); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i));
        const Poll& p = polls[i];
        EXPECT_EQ(pad.device(0).PollController(&map) == 0, p.ok);
        EXPECT_EQ(map.InputMaps[0].CurrentValue, p.x);
        EXPECT_EQ(map.InputMaps[0].PreviousValue, p.previousX);
        EXPECT_EQ(map.InputMaps[1].CurrentValue, p.button);
        EXPECT_EQ(map.InputMaps[1].PreviousValue, p.previousButton);
        EXPECT_EQ(map.InputMaps[2].CurrentValue, 7);
        EXPECT_EQ(map.InputMaps[2].PreviousValue, 7);
    }
}

// The absent device is skipped, and DeviceName appends the index among present devices to the type
// name, giving Pad_0 and Pad_1 for two devices named Pad. A device without a guid line gets a
// generated GUID that parses and differs from the one given.
TEST(ControllerDevice, IdentityTexts) {
    VirtualControllers devices(
        "device Pad\nguid {0123ABCD-89AB-CDEF-0123-456789ABCDEF}\n"
        "device Missing\nabsent\n"
        "device Pad\n");
    ASSERT_EQ(devices.set->EnumerateControllers(), 0);
    ASSERT_EQ(devices.set->Devices().size(), 2u);
    EXPECT_EQ(devices.device(0).DeviceName(), "Pad_0");
    EXPECT_EQ(devices.device(1).DeviceName(), "Pad_1");
    EXPECT_EQ(devices.device(1).DeviceTypeName(), "Pad");
    EXPECT_EQ(devices.device(0).DeviceGuidText(), "{0123ABCD-89AB-CDEF-0123-456789ABCDEF}");
    const std::string generated = devices.device(1).DeviceGuidText();
    Guid parsed;
    EXPECT_TRUE(guidFromText(generated, &parsed)) << generated;
    EXPECT_NE(generated, devices.device(0).DeviceGuidText());
    // Without readable ids a device is never the Pro controller.
    EXPECT_FALSE(devices.device(0).IsProController());
}

// FindObject matches the whole type word; the pad declares 8 buttons, so instances 0 to 7 exist
// and 8 gives nullptr.
TEST(ControllerDevice, FindObjectByTypeWord) {
    VirtualControllers pad(padWithStates(""));
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    const ControllerObject* button =
        pad.device(0).FindObject(makeObjectType(kObjectTypePushButton, 5));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->name, "Button 5");
    EXPECT_EQ(pad.device(0).FindObject(makeObjectType(kObjectTypePushButton, 8)), nullptr);
}

// The Pro controller, with its start-up light sequence already cleared from the report log.
constexpr const char* kPro = "device Pro\nids 0x1234 0x0001\n";

// Light 4 of the start-up sequence is switched off first and the log cleared, so the later bytes
// start from the mode bits alone. Light numbers 7 and -2 are refused with 11 and send nothing.
// Each accepted call sends one byte: light n sets bit 1 << n (light 2 is 0x04), each call replaces
// the two top mode bits, and lights -1 and 6 add no light bit.
TEST(ControllerIndicators, SetIndicatorRangeAndModes) {
    VirtualControllers pad(kPro);
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    ControllerDevice& device = pad.device(0);
    pad.reports().clear();
    ASSERT_EQ(device.SetIndicator(4, 0, false), 0);
    pad.reports().clear();

    EXPECT_EQ(device.SetIndicator(7, 0, true), 11);
    EXPECT_EQ(device.SetIndicator(-2, 0, true), 11);
    EXPECT_TRUE(pad.reports().empty());

    EXPECT_EQ(device.SetIndicator(-1, 2, true), 0);
    EXPECT_EQ(device.SetIndicator(2, 1, true), 0);   // light 2, mode 01
    EXPECT_EQ(device.SetIndicator(6, 7, true), 0);   // no light, mode 10
    EXPECT_EQ(device.SetIndicator(2, 1, false), 0);  // off keeps the mode
    EXPECT_EQ(pad.sentBytes(), (std::vector<int>{0xC0, 0x44, 0x84, 0x80}));
}

// A Pro controller with no HID handle returns 1, and one whose HID path cannot be opened returns
// 2.
TEST(ControllerIndicators, WriteFailuresAreReported) {
    VirtualControllers pad(
        "device NoHid\nids 0x1234 0x0001\nnohid\n"
        "device Gone\nids 0x1234 0x0002\nhid /nonexistent/hidraw9\n");
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    EXPECT_EQ(pad.device(0).SetIndicator(0, 0, true), 1);
    EXPECT_EQ(pad.device(1).SetIndicator(0, 0, true), 2);
}

// ApplyIndicators takes the light from the text after the blank in a toggled input's name. Input 6
// drives a pair of lights: toggle 0 lights 4 and darkens 5, toggle 1 does the reverse, and each
// change is sent as its own report.
TEST(ControllerIndicators, ApplyIndicatorsDrivesLightsFromToggleStates) {
    VirtualControllers pad(kPro);
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    ControllerDevice& device = pad.device(0);
    ASSERT_EQ(device.SetIndicator(4, 0, false), 0);  // light 4 of the start-up sequence off
    pad.reports().clear();
    OrraControllerMap map;
    OrraInputMap words = inputFor(kGuidButton, 0, "Play button");  // no digits: light 0
    words.ToggleState = 1;
    OrraInputMap noBlank = inputFor(kGuidButton, 0, "Trigger");  // no blank: ignored
    noBlank.ToggleState = 1;
    OrraInputMap six = inputFor(kGuidButton, 0, "Button 6");
    map.InputMaps = {words, noBlank, six};

    device.ApplyIndicators(map);
    // Light 0 on (mode 10), then input 6 off: light 4 on, light 5 off.
    EXPECT_EQ(pad.sentBytes(), (std::vector<int>{0x81, 0x91, 0x91}));

    pad.reports().clear();
    map.InputMaps = {six};
    map.InputMaps[0].ToggleState = 1;
    device.ApplyIndicators(map);
    // Light 4 off, then light 5 on.
    EXPECT_EQ(pad.sentBytes(), (std::vector<int>{0x81, 0xA1}));
}

TEST(ControllerSetTest, OnlyTheProControllerGetsIndicatorReports) {
    VirtualControllers devices(
        "device Pro\nids 0x1234 0x0001\ndevice Pad\nids 0x1234 0x0009\ndevice Plain\n");
    ASSERT_EQ(devices.set->EnumerateControllers(), 0);
    // The start-up sequence: lights 0-5 off, then light 4, mode 10.
    EXPECT_EQ(devices.sentBytes(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0x90}));
    // IndicatorByte holds the last byte sent: 0x80 for the mode plus 0x10 for light 4.
    EXPECT_EQ(devices.device(0).IndicatorByte(), 0x90);
    // Another maker's device, or one whose ids cannot be read, is never written to.
    for (size_t other : {1u, 2u}) {
        OrraControllerMap map;
        map.InputMaps = {inputFor(kGuidButton, 0, "Button 1")};
        map.InputMaps[0].ToggleState = 1;
        devices.device(other).ApplyIndicators(map);
        EXPECT_EQ(devices.device(other).SetIndicator(2, 0, true), 1);
    }
    // Release writes too, so even the reports it adds must all come from device 0.
    devices.set->ReleaseControllers();
    for (const auto& report : devices.reports()) {
        EXPECT_EQ(report.device, 0);
    }
}

// Release switches lights 0 to 5 off one report each: 0x90 four times while lights 0 to 3, already
// dark, go off, then 0x80 twice once light 4 and light 5 are off. The device object is destroyed,
// as the expired weak_ptr shows.
TEST(ControllerSetTest, ReleaseSwitchesLightsOffAndEmptiesTheList) {
    VirtualControllers devices("device Pro\nids 0x1234 0x0001\n");
    ASSERT_EQ(devices.set->EnumerateControllers(), 0);
    std::weak_ptr<ControllerDevice> device = devices.set->Devices().at(0);
    devices.reports().clear();
    devices.set->ReleaseControllers();
    EXPECT_TRUE(devices.set->Devices().empty());
    EXPECT_TRUE(device.expired());
    EXPECT_EQ(devices.sentBytes(), (std::vector<int>{0x90, 0x90, 0x90, 0x90, 0x80, 0x80}));
}

// A source whose enumerate reports failure, which steers EnumerateControllers onto its failure
// path.
class FailingSource : public JoystickSource {
  public:
    bool enumerate(std::vector<std::unique_ptr<JoystickDevice>>*) override { return false; }
};

// Result codes: 1 when the factory yields no source, 2 when the source's enumerate fails, 3 when
// it succeeds but no present device remains, which covers both an empty script and one with only
// absent devices.
TEST(ControllerSetTest, EnumerationResults) {
    VirtualControllers none("");
    EXPECT_EQ(none.set->EnumerateControllers(), 3);
    EXPECT_TRUE(none.set->Devices().empty());

    VirtualControllers onlyAbsent("device Unplugged\nabsent\n");
    EXPECT_EQ(onlyAbsent.set->EnumerateControllers(), 3);

    ControllerSet noSource([] { return std::unique_ptr<JoystickSource>(); });
    EXPECT_EQ(noSource.EnumerateControllers(), 1);

    ControllerSet failing([] { return std::make_unique<FailingSource>(); });
    EXPECT_EQ(failing.EnumerateControllers(), 2);
}

// A second enumeration destroys the earlier device objects instead of adding to them, so one
// device remains and old pointers expire.
TEST(ControllerSetTest, ReEnumerationReplacesTheDevices) {
    VirtualControllers pad("device Pad\n");
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    std::weak_ptr<ControllerDevice> first = pad.set->Devices().at(0);
    ASSERT_EQ(pad.set->EnumerateControllers(), 0);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(pad.set->Devices().size(), 1u);
}

}  // namespace
}  // namespace orra::controllers::testing
