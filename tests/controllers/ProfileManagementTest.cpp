/*
 * Tests how the Mediator loads, matches, saves and creates controller profiles against virtual
 * devices. Each test gets a fresh temporary folder, a reset host runtime with output echo off, a
 * Mediator with its settings in that folder, and a ScriptedPrompter installed as the global
 * prompter. attach builds VirtualControllers from a description, installs them in the Mediator's
 * controller set and enumerates. After that, mapOf finds the map that profile loading tied to each
 * device. Prompts are answered from prompter_.answers in order, and TearDown fails the test if any
 * answer is left unused.
 */
#include <gtest/gtest.h>
#include <standin/HostRuntime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VirtualControllers.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/JoystickObjects.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Prompt.h"

namespace orra::controllers::testing {
namespace {

namespace fs = std::filesystem;

// Answers every prompt with the next scripted button and keeps what was asked.
class ScriptedPrompter : public orra::platform::Prompter {
  public:
    // Records the request before anything else, so tests can inspect prompts even when none was
    // expected. An unscripted prompt fails the test and answers NoButton.
    orra::platform::PromptButton ask(const orra::platform::PromptRequest& request) override {
        asked.push_back(request);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected prompt: " << request.text;
            return orra::platform::NoButton;
        }
        const auto answer = answers.front();
        // Answers are consumed front first, in the order they were scripted.
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<orra::platform::PromptButton> answers;
    std::vector<orra::platform::PromptRequest> asked;
};

constexpr const char* kPadGuid = "{0000000A-0000-0000-0000-00000000000A}";
constexpr const char* kStickGuid = "{0000000B-0000-0000-0000-00000000000B}";

class ProfileManagement : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orra-profiles-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, giving each test its own folder.
        dir_ = mkdtemp(pattern);
        // Host state is reset so logged() sees only this test's output lines.
        standin::resetHost();
        standin::setOutputEcho(false);
        mediator_ = std::make_unique<Mediator>(
            orra::platform::SettingsStore((dir_ / "settings.ini").string()));
        orra::platform::setPrompter(&prompter_);
    }
    void TearDown() override {
        // Cleared first, while prompter_ is still alive.
        orra::platform::setPrompter(nullptr);
        EXPECT_TRUE(prompter_.answers.empty()) << "scripted answers left";
        // The Mediator is released before the VirtualControllers installed into its controller
        // set.
        mediator_.reset();
        controllers_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Attaches virtual devices to the Mediator's controller set and enumerates them.
    void attach(const std::string& text) {
        controllers_ = std::make_unique<VirtualControllers>(text);
        // In a second attach, the new virtual devices are made before the assignment destroys the
        // earlier ones.
        controllers_->installIn(*mediator_->controllers().controllerSet());
        // Enumeration must return 0 before any profile is loaded.
        ASSERT_EQ(mediator_->enumerateControllers(), 0);
    }
    ControllerDevice* device(size_t index) {
        return mediator_->controllers().controllerSet()->Devices().at(index).get();
    }
    // The map profile loading associated with the device at index.
    OrraControllerMap* mapOf(size_t index) {
        // deviceMaps holds weak device pointers. lock() yields null for a destroyed device, which
        // never equals a live one, so the result is nullptr when no map was tied.
        for (const ControllerDeviceMap& entry : mediator_->controllers().deviceMaps()) {
            if (entry.device.lock().get() == device(index)) {
                return entry.map;
            }
        }
        return nullptr;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // True only when a whole output line matches exactly.
    static bool logged(const std::string& line) {
        for (const auto& output : standin::outputLines()) {
            if (output.text == line) {
                return true;
            }
        }
        return false;
    }

    fs::path dir_;
    ScriptedPrompter prompter_;
    std::unique_ptr<VirtualControllers> controllers_;
    std::unique_ptr<Mediator> mediator_;
};

// Two devices with fixed GUIDs: Pad with two axes and two buttons, and Stick with three axes, a
// slider and one button.
const std::string kDevices = std::string("device Pad\nguid ") + kPadGuid +
                             "\naxes X Y\nbuttons 2\n"
                             "device Stick\nguid " +
                             kStickGuid + "\naxes X Y Z\nsliders 1\nbuttons 1\n";

// Builds one controller map element with ID 0, wrapping the given input elements.
std::string controllerMap(const std::string& name, const std::string& typeName,
                          const std::string& guid, const std::string& inputs = "") {
    return "  <OrraControllerMap ID=\"0\" Name=\"" + name + "\" TypeName=\"" + typeName +
           "\" GUID=\"" + guid + "\">\n" + inputs + "  </OrraControllerMap>\n";
}

std::string profileFile(const std::string& maps) {
    return "<?xml version=\"1.0\" ?>\n<Profile>\n" + maps + "</Profile>\n";
}

TEST_F(ProfileManagement, UnknownDeviceGetsAFreshMapAndTheFileStaysAsItWas) {
    attach(kDevices);
    const std::string path =
        write("one.xml",
              profileFile(controllerMap(
                  "Old_7", "Old", kPadGuid,
                  "    <OrraInputMap ID=\"0\" dwType=\"4\" Type=\"1\" ActionID=\"1\" Name=\"Fire\" "
                  "Param=\"\" GUID=\"{A36D02F0-C9F3-11CF-BFC7-444553540000}\"/>\n"
                  "    <OrraInputMap ID=\"1\" dwType=\"1028\" Type=\"1\" ActionID=\"2\" "
                  "Name=\"Gone\"/>\n")));
    const std::string before = read(path);

    // The second argument makes the load silent, so no prompt is expected even though Stick has no
    // map in the file. The map is added in memory while the file keeps its bytes.
    ASSERT_EQ(mediator_->loadProfile(path, true), 0);
    EXPECT_EQ(read(path), before);
    ASSERT_EQ(mediator_->controllers().profile()->ControllerMaps.size(), 2u);

    OrraControllerMap& known = mediator_->controllers().profile()->ControllerMaps.front();
    EXPECT_EQ(known.Name, "Old_7");
    EXPECT_EQ(known.ID, 0);
    // dwType 4 is the pad's Button 0, so the stored name is replaced with the device's. 1028 is
    // 0x404, a fifth button the two-button pad lacks, so that name is kept.
    EXPECT_EQ(known.InputMaps[0].Name, "Button 0");  // renamed from the device
    EXPECT_EQ(known.InputMaps[0].ActionID, 1);
    EXPECT_EQ(known.InputMaps[1].Name, "Gone");  // the device has no such object

    OrraControllerMap& fresh = mediator_->controllers().profile()->ControllerMaps.back();
    // The fresh map is named from the type name and the device's position, 1.
    EXPECT_EQ(fresh.Name, "Stick_1");
    EXPECT_EQ(fresh.TypeName, "Stick");
    EXPECT_EQ(fresh.GUID, kStickGuid);
    EXPECT_EQ(fresh.ID, 0);
    const auto& objects = device(1)->Objects();
    ASSERT_EQ(fresh.InputMaps.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(objects[i].name);
        const OrraInputMap& input = fresh.InputMaps[i];
        EXPECT_EQ(input.Name, objects[i].name);
        EXPECT_EQ(input.ID, static_cast<int>(i));
        EXPECT_EQ(input.Type, objects[i].button);
        EXPECT_EQ(input.dwType, objects[i].objectType);
        EXPECT_EQ(input.GUID, guidToText(objects[i].typeGuid));
        EXPECT_EQ(input.ActionID, 0);
        // Each Stick object gets one input, in object order, with no action and Param 1.0.
        EXPECT_EQ(input.Param, "1.0");
    }
    EXPECT_EQ(mapOf(0), &known);
    EXPECT_EQ(mapOf(1), &fresh);
    // Loading sets the axis range to 1000 on both devices.
    EXPECT_EQ(device(0)->AxisRange(), 1000);
    EXPECT_EQ(device(1)->AxisRange(), 1000);
}

TEST_F(ProfileManagement, SameTypeNamesMatchInFileOrderWhateverTheDeviceOrder) {
    // Neither device has a GUID line and no map GUID matches, so matching falls back to type name
    // in file order.
    attach("device Pad\ndevice Pad\n");
    const std::string path = write("two.xml", profileFile(controllerMap("first", "Pad", "{1}") +
                                                          controllerMap("second", "Pad", "{2}")));
    ASSERT_EQ(mediator_->loadProfile(path, false), 0);
    ASSERT_EQ(mediator_->controllers().profile()->ControllerMaps.size(), 2u);
    ASSERT_NE(mapOf(0), nullptr);
    ASSERT_NE(mapOf(1), nullptr);
    EXPECT_EQ(mapOf(0)->Name, "first");
    EXPECT_EQ(mapOf(1)->Name, "second");

    // Matching by GUID first: devices attached in the opposite order of their maps still reach
    // their own maps.
    const std::string swapped =
        write("swapped.xml",
              profileFile(controllerMap("S", "S", kStickGuid) + controllerMap("P", "P", kPadGuid)));
    attach(kDevices);
    ASSERT_EQ(mediator_->loadProfile(swapped, false), 0);
    // The Pad, device 0, takes P by GUID even though P is second in the file.
    EXPECT_EQ(mapOf(0)->Name, "P");
    EXPECT_EQ(mapOf(1)->Name, "S");
    // The file's order is kept.
    EXPECT_EQ(mediator_->controllers().profile()->ControllerMaps.front().Name, "S");
}

TEST_F(ProfileManagement, AbsentDeviceAsksBeforeItsMapIsDropped) {
    attach("device Pad\nguid " + std::string(kPadGuid) + "\n");
    const std::string path =
        write("ghost.xml", profileFile(controllerMap("Ghost_0", "Ghost", "{G}") +
                                       controllerMap("Pad_0", "Pad", kPadGuid)));
    ControllerProfile* previous = mediator_->controllers().profile();

    // Answering No keeps Ghost's map: the load returns 1, the earlier profile stays current and no
    // device is associated.
    prompter_.answers = {orra::platform::No};
    EXPECT_EQ(mediator_->loadProfile(path, false), 1);
    EXPECT_EQ(mediator_->controllers().profile(), previous);
    EXPECT_TRUE(mediator_->controllers().deviceMaps().empty());
    ASSERT_EQ(prompter_.asked.size(), 1u);
    EXPECT_EQ(prompter_.asked[0].title, "LumisOrra");
    EXPECT_EQ(prompter_.asked[0].text,
              "This profile has an entry for a device that is currently not attached.  Update "
              "Profile?");
    EXPECT_EQ(prompter_.asked[0].buttons, orra::platform::Yes | orra::platform::No);

    prompter_.answers = {orra::platform::Yes};
    // Answering Yes drops Ghost's map and ties Pad to the remaining one.
    ASSERT_EQ(mediator_->loadProfile(path, false), 0);
    ASSERT_EQ(mediator_->controllers().profile()->ControllerMaps.size(), 1u);
    EXPECT_EQ(mediator_->controllers().profile()->ControllerMaps.front().Name, "Pad_0");
    EXPECT_EQ(mapOf(0), &mediator_->controllers().profile()->ControllerMaps.front());

    // Silent loads drop it without asking.
    ASSERT_EQ(mediator_->loadProfile(path, true), 0);
    EXPECT_EQ(mediator_->controllers().profile()->ControllerMaps.size(), 1u);
}

TEST_F(ProfileManagement, UnknownDeviceAsksBeforeAMapIsMade) {
    attach(kDevices);
    const std::string path = write("pad.xml", profileFile(controllerMap("Pad_0", "Pad", kPadGuid)));
    // Stick has no map, so a prompt names its type. Declining returns 1 and leaves the current
    // profile without maps.
    prompter_.answers = {orra::platform::No};
    EXPECT_EQ(mediator_->loadProfile(path, false), 1);
    ASSERT_EQ(prompter_.asked.size(), 1u);
    EXPECT_EQ(prompter_.asked[0].text,
              "This profile does not contain a definition for a Stick.  Update Profile?");
    EXPECT_TRUE(mediator_->controllers().profile()->ControllerMaps.empty());

    prompter_.answers = {orra::platform::Yes};
    ASSERT_EQ(mediator_->loadProfile(path, false), 0);
    // Accepting adds a Stick map next to Pad_0.
    EXPECT_EQ(mediator_->controllers().profile()->ControllerMaps.size(), 2u);
}

TEST_F(ProfileManagement, TwoDevicesDifferingOnlyInNameTakeMapsInFileOrder) {
    attach(
        "device Pad\nguid {00000001-0000-0000-0000-000000000000}\n"
        "device Pad\nguid {00000002-0000-0000-0000-000000000000}\n");
    // Neither GUID nor Name matches; both maps carry the devices' type name.
    const std::string path = write("names.xml", profileFile(controllerMap("Pad_9", "Pad", "{X}") +
                                                            controllerMap("Pad_8", "Pad", "{Y}")));
    // Neither the GUIDs nor the names Pad_9 and Pad_8 match, so both maps are paired by type name
    // in file order.
    ASSERT_EQ(mediator_->loadProfile(path, true), 0);
    EXPECT_EQ(mapOf(0)->Name, "Pad_9");
    EXPECT_EQ(mapOf(1)->Name, "Pad_8");
}

TEST_F(ProfileManagement, FailedLoadKeepsProfileAndAssociation) {
    attach(kDevices);
    ASSERT_EQ(mediator_->loadProfile(write("empty.xml", profileFile("")), true), 0);
    ControllerProfile* loaded = mediator_->controllers().profile();
    const auto association = mediator_->controllers().deviceMaps().size();

    const std::string missing = (dir_ / "missing.xml").string();
    // A missing file fails with 1 and logs the path.
    EXPECT_EQ(mediator_->loadProfile(missing, true), 1);
    EXPECT_TRUE(logged("[Mediator] Error 1 loading file " + missing));
    // The previously loaded profile and its device associations stay in place.
    EXPECT_EQ(mediator_->controllers().profile(), loaded);
    EXPECT_EQ(mediator_->controllers().deviceMaps().size(), association);
}

TEST_F(ProfileManagement, SaveAndCreateDefaultProfile) {
    attach(kDevices);
    const std::string folder = dir_.string() + "/";
    // profilesFolder is a fixed char array; requiring strictly less leaves room for the terminator
    // that strcpy writes.
    ASSERT_LT(folder.size(), sizeof profilesFolder);
    std::strcpy(profilesFolder, folder.c_str());

    // createDefaultProfile writes OrraDefault.xml into profilesFolder with one map per device,
    // each named from its type and position, and makes it the current profile.
    ASSERT_EQ(mediator_->createDefaultProfile(), 0);
    const std::string path = folder + "OrraDefault.xml";
    ControllerProfile onDisk;
    ASSERT_EQ(onDisk.ReadProfile(path), 0);
    ASSERT_EQ(onDisk.ControllerMaps.size(), 2u);
    EXPECT_EQ(onDisk.ControllerMaps.front().Name, "Pad_0");
    EXPECT_EQ(onDisk.ControllerMaps.back().Name, "Stick_1");
    EXPECT_EQ(mediator_->controllers().profile()->Path(), path);

    const std::string bad = folder + "no/such/p.xml";
    // A path under missing folders fails with 1 and a log line, while a valid path gets a
    // byte-identical copy of the current profile.
    EXPECT_EQ(mediator_->saveProfile(bad), 1);
    EXPECT_TRUE(logged("[Mediator] Error 1 saving file " + bad));
    EXPECT_EQ(mediator_->saveProfile(folder + "copy.xml"), 0);
    EXPECT_EQ(read(folder + "copy.xml"), read(path));

    // Pointing profilesFolder at a missing subfolder makes the default profile's save fail.
    std::strcpy(profilesFolder, (folder + "missing/").c_str());
    EXPECT_EQ(mediator_->createDefaultProfile(), 1);
    EXPECT_TRUE(logged("[Mediator] Error 1 saving file " + folder + "missing/OrraDefault.xml"));
    // Empties the global folder so later tests do not write into this test's removed folder.
    profilesFolder[0] = '\0';
}

}  // namespace
}  // namespace orra::controllers::testing
