#include "ActionsFixture.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"

#include <fstream>

namespace orra::actions_test {

std::vector<std::string> scriptTexts() {
    std::vector<std::string> texts;
    for (const standin::ScriptRecord& record : standin::scripts()) {
        texts.push_back(record.text);
    }
    return texts;
}

void ActionsTest::SetUp() {
    MediatorOnlyTest::SetUp();
    shape_ = standin::createCamera("vcam", "vcamShape");
    transform_ = standin::findNode("vcam");
    ASSERT_FALSE(shape_.isNull());
    ASSERT_EQ(mediator().selectCamera("vcamShape"), 0);
    // Global mode keeps stick deltas on the axes they name unless a test turns it.
    mediator().settings().setOffsetTranslationMode(kOffsetGlobal);
    // The first cycle pushes the first map's toggle states; tests start after it. A cycle over a
    // map paired with no device takes the request without sending anything.
    addMap("Lights");
    mediator().processControllerActions();
    ASSERT_FALSE(mediator().controllers().feedbackPending());
    mediator().controllers().profile()->ClearProfile();
}

OrraControllerMap& ActionsTest::addMap(const std::string& name, const std::string& typeName) {
    OrraControllerMap map;
    map.Name = name;
    map.TypeName = typeName;
    mediator().controllers().profile()->ControllerMaps.push_back(map);
    // Tests keep references to inputs while adding more.
    mediator().controllers().profile()->ControllerMaps.back().InputMaps.reserve(32);
    return mediator().controllers().profile()->ControllerMaps.back();
}

OrraInputMap& ActionsTest::addInput(OrraControllerMap& map, const std::string& name, int type,
                                    int actionId, const std::string& param) {
    OrraInputMap input;
    input.Name = name;
    input.Type = type;
    input.ActionID = actionId;
    input.Param = param;
    // At rest until a test moves it.
    input.CurrentValue = input.PreviousValue = type == kAxisInput ? 500 : 0;
    map.InputMaps.push_back(input);
    return map.InputMaps.back();
}

void ActionsTest::move(OrraInputMap& input, int current, int previous) {
    input.PreviousValue = previous;
    input.CurrentValue = current;
    mediator().processControllerActions();
}

void ActionsTest::press(OrraInputMap& input) {
    move(input, 1, 0);
    move(input, 0, 1);
}

double ActionsTest::cameraAttribute(const char* attribute) const {
    double value = 0.0;
    EXPECT_TRUE(standin::getAttribute(shape_, attribute, &value)) << attribute;
    return value;
}

void ActionsTest::useVirtualDevices(const std::string& text) {
    attached_.push_back(std::make_unique<controllers::testing::VirtualControllers>(text));
    // The Mediator's own set enumerates the same devices, which report into the same log. The
    // earlier attachments stay alive: the devices they made write into their logs until the
    // next enumeration releases them.
    orra::session_test::useVirtualDevices(*mediator().controllers().controllerSet(), text,
                                          controllers().reports());
}

void ActionsTest::attach(const std::string& text) {
    useVirtualDevices(text);
    ASSERT_EQ(mediator().enumerateControllers(), 0);
    const std::string path = tempPath("empty.xml");
    std::ofstream(path) << "<?xml version=\"1.0\" ?>\n<Profile />\n";
    ASSERT_EQ(mediator().loadProfile(path, true), 0);
    controllers().reports().clear();
}

ControllerDevice& ActionsTest::device(size_t index) {
    return *mediator().controllers().controllerSet()->Devices().at(index);
}

OrraControllerMap* ActionsTest::mapOf(size_t index) {
    for (const ControllerDeviceMap& entry : mediator().controllers().deviceMaps()) {
        if (entry.device.lock().get() == &device(index)) {
            return entry.map;
        }
    }
    ADD_FAILURE() << "no map for device " << index;
    return nullptr;
}

OrraInputMap& ActionsTest::inputNamed(OrraControllerMap& map, const std::string& name) {
    for (OrraInputMap& input : map.InputMaps) {
        if (input.Name == name) {
            return input;
        }
    }
    ADD_FAILURE() << "no input " << name << " in " << map.Name;
    static OrraInputMap none;
    return none;
}

void ActionsTest::reloadProfile() {
    const std::string path = tempPath("profile.xml");
    ASSERT_EQ(mediator().saveProfile(path), 0);
    ASSERT_EQ(mediator().loadProfile(path, true), 0);
}

void ActionsTest::pollAndProcess() {
    mediator().pollControllers();
    mediator().processControllerActions();
}

}  // namespace orra::actions_test
