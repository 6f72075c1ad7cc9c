#pragma once
// Fixtures of the controller-action tests: a Mediator of the test's own in a fresh stand-in host
// with the camera "vcamShape" selected, and helpers that build its profile in memory or attach
// virtual controllers to it.

#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "VirtualControllers.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "mediator/ControllerActionIds.h"
#include "mediator/Mediator.h"

namespace orra::actions_test {

using namespace orra::actions;

// v = u * 0.01 in single precision: a full stick deflection moves 4 cm less one float rounding.
constexpr double kCentimetre = 0.01f;
// Rotations go through single precision.
constexpr double kFloatTolerance = 1e-5;

using orra::session_test::countOutput;
// Texts of every script run so far, in order.
std::vector<std::string> scriptTexts();

// The session tests' Mediator (an error line in the host output fails the test unless it called
// expectErrorOutput()), in Global offset mode with the first cycle's lights already sent.
class ActionsTest : public orra::session_test::MediatorOnlyTest {
  protected:
    void SetUp() override;

    // Appends a controller map to the profile and returns it.
    OrraControllerMap& addMap(const std::string& name, const std::string& typeName = "Pad");
    // Appends an input to map and returns it (a reference into the profile).
    OrraInputMap& addInput(OrraControllerMap& map, const std::string& name, int type, int actionId,
                           const std::string& param);

    // Runs one processing cycle with the input's value changed from previous to current.
    void move(OrraInputMap& input, int current, int previous);
    // A press (0 to 1) then a release (1 to 0), each with one processing cycle.
    void press(OrraInputMap& input);

    double cameraAttribute(const char* attribute) const;
    std::array<double, 3> offset() { return mediator().settings().offset(); }

    // The Mediator's controller set enumerates virtual controllers (the controller tests' text
    // format) from now on; controllers() records their reports.
    void useVirtualDevices(const std::string& text);
    // Attaches virtual controllers (the controller tests' text format), enumerates them and loads
    // an empty profile silently, so that every device gets a fresh map of its own.
    void attach(const std::string& text);
    controllers::testing::VirtualControllers& controllers() { return *attached_.back(); }
    ControllerDevice& device(size_t index);
    // The map profile loading paired with the device at index.
    OrraControllerMap* mapOf(size_t index);
    // The input of that name in map; fails the test when there is none.
    OrraInputMap& inputNamed(OrraControllerMap& map, const std::string& name);
    // Saves the profile and loads it back silently.
    void reloadProfile();
    // One poll and one processing cycle, as the host callbacks run them.
    void pollAndProcess();

    MObject shape_;
    MObject transform_;

  private:
    // Every attach() of the test, the last one in use.
    std::vector<std::unique_ptr<controllers::testing::VirtualControllers>> attached_;
};

}  // namespace orra::actions_test
