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
#include "mediator/Mediator.h"
#include "platform/SettingsStore.h"
#include "vorlink/MocapFrameOfData.h"

namespace orra::session_test {

// 127.0.a.b from the test's full name: a stable address per test, apart from every other
// test's (and from 127.0.0.1, which the demo and the tools use).
std::string addressForCurrentTest();

// Host output lines containing text.
int countOutput(const std::string& text, standin::OutputKind kind = standin::OutputKind::Info);

// A fresh host scene (the four default cameras) and a Mediator with its settings in a
// temporary file. An error line in the host output fails the test unless it called
// expectErrorOutput().
class MediatorOnlyTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Mediator& mediator() { return *mediator_; }
    void expectErrorOutput() { errorOutputExpected_ = true; }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<Mediator> mediator_;
    bool errorOutputExpected_ = false;
};

// One rigid body's pose in server units (the simulator's default scale is 1000 mm per unit).
struct BodyPose {
    int32_t id = 1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};
MocapFrameOfData makeFrame(int32_t frameNumber, const std::vector<BodyPose>& bodies);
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
