#pragma once
// Fixtures of the session tests: a Mediator of the test's own in a fresh stand-in host, and a
// tracking-server simulator in-process on a loopback address of the test's own, so that ctest
// can run the tests in parallel.

#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VorlinkSimulator.h"
#include "common/FakeTrackingSource.h"
#include "controllers/ControllerSet.h"
#include "controllers/VirtualJoystickSource.h"
#include "mediator/Mediator.h"
#include "platform/SettingsStore.h"
#include "vorlink/DataDescriptions.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/MocapFrameOfData.h"
#include "vorlink/TrackingSource.h"

namespace orra::session_test {

// 127.0.a.b from the test's full name: a stable address per test, apart from every other
// test's (and from 127.0.0.1, which the demo and the tools use).
std::string addressForCurrentTest();

// Host output lines containing text.
int countOutput(const std::string& text, standin::OutputKind kind = standin::OutputKind::Info);

// A tracking server without a network (the one the panel and Mediator tests use too).
using FakeServer = orra::testing::FakeTracking;
// What the session tests' fake server says unless a test changes it: one server unit is one cm,
// and one rigid body, "CameraRig", id 1.
FakeServer sessionFakeServer();

// A fresh host scene (the four default cameras) and a Mediator with its settings in a
// temporary file. An error line in the host output fails the test unless it called
// expectErrorOutput(). The Mediator connects through the streaming client, or to a
// FakeTrackingSource once the test called useFakeServer().
class MediatorOnlyTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Mediator& mediator() { return *mediator_; }
    void expectErrorOutput() { errorOutputExpected_ = true; }

    // The tracking source the Mediator makes next (at its first connect, or the first after a
    // disconnect) is a FakeTrackingSource answering as server says; fakeServer() changes what it
    // answers from then on.
    void useFakeServer(const FakeServer& server = sessionFakeServer());
    FakeServer& fakeServer() { return *fakeServer_; }
    // Connects to the fake server; fails the test when it does not connect.
    void connectToFakeServer(const FakeServer& server = sessionFakeServer());

    // Restarts the Mediator's own motion state and runs one frame with body 1 at position (cm)
    // and rotation (degrees, the three Euler angles as the camera gets them) through it, without
    // smoothing: the last position and rotation the controller actions and the scale read
    // become these.
    void moveTrackedBodyTo(const double position[3], const double rotation[3]);

    std::string tempPath(const std::string& name) const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<Mediator> mediator_;
    std::shared_ptr<FakeServer> fakeServer_;
    bool errorOutputExpected_ = false;
};

// From now on set enumerates the virtual controllers of text (the controller tests' format, the
// Pro controller vendor 0x1234 with products 0x0001 and 0x0002), whose indicator reports go to
// log; log must outlive the devices the set makes.
void useVirtualDevices(ControllerSet& set, const std::string& text,
                       orra::controllers::VirtualReportLog& log);

// One rigid body's pose in server units (the simulator's default scale is 1000 mm per unit).
struct BodyPose {
    int32_t id = 1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};
MocapFrameOfData makeFrame(int32_t frameNumber, const std::vector<BodyPose>& bodies);
// A body at position (server units) turned by the three Euler angles (degrees) the pipeline
// reads back from it: about the fixed X, then Y, then Z axes.
BodyPose bodyFromEuler(const double position[3], const double rotation[3], int32_t id = 1);
// A unit quaternion turning degrees about one axis (0 X, 1 Y, 2 Z).
BodyPose rotatedAbout(int axis, double degrees, int32_t id = 1);

// Adds a simulator on addressForCurrentTest().
class SimulatorTest : public MediatorOnlyTest {
  protected:
    void TearDown() override;

    // The simulator's defaults on this test's address, streaming a still body.
    VorlinkSimulatorOptions simulatorOptions() const;
    // Starts a simulator; fails the test when it cannot.
    void startSimulator(const VorlinkSimulatorOptions& options);
    void startSimulator() { startSimulator(simulatorOptions()); }
    VorlinkSimulator& simulator() { return *simulator_; }
    const std::string& address() const { return address_; }

    int connect(int connectionType = 0);

    // Detaches the stream from the Mediator's frame queue and empties it, so that the test
    // queues exactly the frames it means. The connection stays up.
    void takeOverQueue();
    void queue(const MocapFrameOfData& frame);
    int queuedFrames();

  private:
    std::string address_ = addressForCurrentTest();
    std::unique_ptr<VorlinkSimulator> simulator_;
};

// The camera transform's translate (cm) and rotate (degrees) values.
struct CameraPose {
    double t[3] = {0.0, 0.0, 0.0};
    double r[3] = {0.0, 0.0, 0.0};
};
CameraPose cameraPose(const MObject& transform);

// A pose at a position (server units), keeping the rotation of pose.
BodyPose at(const BodyPose& pose, float x, float y, float z);

// Connected to a simulator at 120 Hz with 10 mm per server unit (one unit is one cm), camera
// "vcamShape" (transform "vcam") selected, smoothing off, and the queue in the test's hands.
class ConnectedCameraTest : public SimulatorTest {
  protected:
    void SetUp() override;

    // Queues the frames and runs one direct update.
    void update(const std::vector<MocapFrameOfData>& frames);
    void update(int32_t frameNumber, const BodyPose& pose);
    CameraPose camera() const { return cameraPose(transform_); }

    MObject shape_;
    MObject transform_;
};

}  // namespace orra::session_test
