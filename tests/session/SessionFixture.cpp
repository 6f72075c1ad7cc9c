/*
 * Fixtures and helpers shared by the session tests. MediatorOnlyTest builds a Mediator over a
 * settings file in a temporary folder, with a factory that makes a fake tracking source when a
 * FakeServer has been set and a Vorlink interface otherwise. SimulatorTest adds a local simulator
 * and lets a test take over the source's frame queue. ConnectedCameraTest connects, creates and
 * selects a camera, and turns smoothing off. Tests then drive the Mediator by pushing frames and
 * running updateCameraDirect, so takeOverQueue has to come first.
 */
#include "SessionFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "pose/PoseRunner.h"
#include "vorlink/FrameQueue.h"
#include "vorlink/HostInfo.h"
#include "vorlink/VorlinkInterface.h"

namespace orra::session_test {

namespace {
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Hashes the running test's name into a loopback address 127.0.a.b, with a from 10 to 249 and b
// from 2 to 251. Outside a test the name "none" is hashed.
std::string addressForCurrentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("none");
    const std::size_t h = std::hash<std::string>{}(name);
    const unsigned a = 10 + static_cast<unsigned>(h % 240);
    const unsigned b = 2 + static_cast<unsigned>((h / 240) % 250);
    return "127.0." + std::to_string(a) + "." + std::to_string(b);
}

// Matches substrings, so a count of a general message also includes its more specific forms.
int countOutput(const std::string& text, standin::OutputKind kind) {
    int count = 0;
    for (const standin::OutputLine& line : standin::outputLines()) {
        if (line.kind == kind && line.text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// One rigid body with id 1, the id the connected fixtures expect to track.
FakeServer sessionFakeServer() {
    FakeServer server;
    server.unitsToMillimeters = 10.0;
    server.rigidBodies = {{"CameraRig", 1}};
    return server;
}

void MediatorOnlyTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    standin::resetHost();
    standin::setOutputEcho(false);
    // The factory reads fakeServer_ only when a source is made, so useFakeServer has to be called
    // before connect.
    mediator_ = std::make_unique<Mediator>(
        orra::platform::SettingsStore(dir_.filePath("MayaPlugin.conf").toStdString()),
        [this](int connectionType) -> std::unique_ptr<TrackingSource> {
            if (fakeServer_) {
                return std::make_unique<orra::testing::FakeTrackingSource>(fakeServer_,
                                                                           connectionType);
            }
            return std::make_unique<VorlinkInterface>(connectionType);
        });
}

void MediatorOnlyTest::useFakeServer(const FakeServer& server) {
    fakeServer_ = std::make_shared<FakeServer>(server);
}

void MediatorOnlyTest::connectToFakeServer(const FakeServer& server) {
    useFakeServer(server);
    // Both addresses are loopback, with connection type 0.
    ASSERT_EQ(mediator().connect("127.0.0.1", "127.0.0.1", 0), 0);
    ASSERT_TRUE(mediator().isConnected());
}

// Runs one frame through the motion state with smoothing off and a position factor of 1, then
// checks the state's last pose equals the given position and rotation.
void MediatorOnlyTest::moveTrackedBodyTo(const double position[3], const double rotation[3]) {
    const BodyPose body = bodyFromEuler(position, rotation);
    orra::pose::PoseRunInputs inputs;
    inputs.settings = mediator().settings().pose();
    inputs.settings.rigidBodyId = 1;
    inputs.settings.smoothTranslation = inputs.settings.smoothRotation = false;
    inputs.options = orra::pose::PoseRunOptions::camera();
    inputs.positionFactor = 1.0;
    // From a restarted motion state: angles of exact zeros are a dropout, held from before.
    mediator().motion().restart();
    orra::pose::Pose pose;
    bool translationReset = false;
    bool rotationReset = false;
    QueuedFrame frame;
    ASSERT_TRUE(frame.Assign(makeFrame(1, {body})));
    ASSERT_TRUE(
        mediator().motion().poseFromFrame(frame, inputs, &pose, &translationReset, &rotationReset));
    for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(mediator().motion().lastPosition()[k], position[k], 1e-5) << k;
        ASSERT_NEAR(mediator().motion().lastRotation()[k], rotation[k], 1e-4) << k;
    }
}

std::string MediatorOnlyTest::tempPath(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

void MediatorOnlyTest::TearDown() {
    // The Mediator is destroyed first, so errors logged while it shuts down are also checked.
    mediator_.reset();
    if (!errorOutputExpected_) {
        for (const standin::OutputLine& line : standin::outputLines()) {
            EXPECT_NE(line.kind, standin::OutputKind::Error) << "unexpected error: " << line.text;
        }
    }
}

void useVirtualDevices(ControllerSet& set, const std::string& text,
                       orra::controllers::VirtualReportLog& log) {
    std::vector<orra::controllers::VirtualDeviceSpec> specs;
    std::string error;
    ASSERT_TRUE(orra::controllers::parseVirtualDevices(text, &specs, &error)) << error;
    // Not owned: the caller keeps the log.
    const std::shared_ptr<orra::controllers::VirtualReportLog> reports(std::shared_ptr<void>(),
                                                                       &log);
    // Each call makes a new source from copies of the parsed specs and the shared log pointer.
    set.SetSourceFactory([specs, reports] {
        return std::make_unique<orra::controllers::VirtualJoystickSource>(specs, reports);
    });
    orra::controllers::ProControllerIds ids;
    ids.vendor = 0x1234;
    ids.products = {0x0001, 0x0002};
    set.SetProControllerIds(ids);
}

// Each body gets a mean error of 0 and params of 1; rigidBodyCount equals the number of bodies
// given.
MocapFrameOfData makeFrame(int32_t frameNumber, const std::vector<BodyPose>& bodies) {
    MocapFrameOfData frame;
    frame.frameNumber = frameNumber;
    frame.rigidBodyCount = static_cast<int32_t>(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        RigidBodyData& body = frame.rigidBodies[i];
        body.id = bodies[i].id;
        body.x = bodies[i].x;
        body.y = bodies[i].y;
        body.z = bodies[i].z;
        body.qx = bodies[i].qx;
        body.qy = bodies[i].qy;
        body.qz = bodies[i].qz;
        body.qw = bodies[i].qw;
        body.meanError = 0.0f;
        body.params = 1;
    }
    return frame;
}

BodyPose bodyFromEuler(const double position[3], const double rotation[3], int32_t id) {
    // q = qz * qy * qx.
    double q[4] = {0.0, 0.0, 0.0, 1.0};  // x, y, z, w
    // Each pass left-multiplies by a half-angle quaternion about one axis (half = degrees * pi /
    // 360). For example, {0, 0, 90} ends as (0, 0, 0.7071, 0.7071).
    for (int axis = 0; axis < 3; ++axis) {
        const double half = rotation[axis] * kPi / 360.0;
        double r[4] = {0.0, 0.0, 0.0, std::cos(half)};
        r[axis] = std::sin(half);
        const double p[4] = {q[0], q[1], q[2], q[3]};
        q[0] = r[3] * p[0] + r[0] * p[3] + r[1] * p[2] - r[2] * p[1];
        q[1] = r[3] * p[1] - r[0] * p[2] + r[1] * p[3] + r[2] * p[0];
        q[2] = r[3] * p[2] + r[0] * p[1] - r[1] * p[0] + r[2] * p[3];
        q[3] = r[3] * p[3] - r[0] * p[0] - r[1] * p[1] - r[2] * p[2];
    }
    BodyPose body;
    body.id = id;
    body.x = static_cast<float>(position[0]);
    body.y = static_cast<float>(position[1]);
    body.z = static_cast<float>(position[2]);
    body.qx = static_cast<float>(q[0]);
    body.qy = static_cast<float>(q[1]);
    body.qz = static_cast<float>(q[2]);
    body.qw = static_cast<float>(q[3]);
    return body;
}

// Builds a single-axis quaternion from the half angle; axis has to be 0, 1 or 2 to index
// components.
BodyPose rotatedAbout(int axis, double degrees, int32_t id) {
    BodyPose pose;
    pose.id = id;
    const double half = degrees * kPi / 360.0;
    float* components[3] = {&pose.qx, &pose.qy, &pose.qz};
    *components[axis] = static_cast<float>(std::sin(half));
    pose.qw = static_cast<float>(std::cos(half));
    return pose;
}

void SimulatorTest::TearDown() {
    MediatorOnlyTest::TearDown();  // the Mediator goes first: it disconnects from the simulator
    if (simulator_) {
        simulator_->stop();
    }
}

VorlinkSimulatorOptions SimulatorTest::simulatorOptions() const {
    VorlinkSimulatorOptions options;
    options.address = address_;
    options.motion = SimulatedMotion::Still;
    options.quiet = true;
    return options;
}

void SimulatorTest::startSimulator(const VorlinkSimulatorOptions& options) {
    simulator_ = std::make_unique<VorlinkSimulator>(options);
    ASSERT_TRUE(simulator_->start()) << simulator_->error();
}

int SimulatorTest::connect(int connectionType) {
    return mediator().connect(address_, "127.0.0.1", connectionType);
}

// Once the data handler is gone and the queue is cleared, only the frames a test pushes reach the
// Mediator. The reference dynamic_cast throws unless the source is a VorlinkInterface.
void SimulatorTest::takeOverQueue() {
    ASSERT_TRUE(mediator().tracking().source());
    // Once this returns the interface's handler is not running, so nothing refills the queue.
    dynamic_cast<VorlinkInterface&>(*mediator().tracking().source())
        .GetClient()
        .SetDataHandler(nullptr, nullptr);
    mediator().tracking().source()->GetFrameQueue().Clear();
    ASSERT_EQ(queuedFrames(), 0);
}

void SimulatorTest::queue(const MocapFrameOfData& frame) {
    ASSERT_TRUE(mediator().tracking().source()->GetFrameQueue().Push(frame));
}

int SimulatorTest::queuedFrames() {
    return mediator().tracking().source()->GetFrameQueue().Count();
}

// Translation is returned as stored; rotation is converted from radians to degrees. A missing
// attribute fails the expectation, and the reading goes on.
CameraPose cameraPose(const MObject& transform) {
    CameraPose pose;
    const char* translate[3] = {"translateX", "translateY", "translateZ"};
    const char* rotate[3] = {"rotateX", "rotateY", "rotateZ"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(standin::getAttribute(transform, translate[k], &pose.t[k]));
        EXPECT_TRUE(standin::getAttribute(transform, rotate[k], &pose.r[k]));
        pose.r[k] *= kRadiansToDegrees;
    }
    return pose;
}

// Keeps the rotation and id, and replaces only the position.
BodyPose at(const BodyPose& pose, float x, float y, float z) {
    BodyPose moved = pose;
    moved.x = x;
    moved.y = y;
    moved.z = z;
    return moved;
}

// Starts the simulator at 120 Hz and connects, expecting rigid body 1, then takes over the queue
// before making the camera. Smoothing is off, so one frame moves the camera exactly.
void ConnectedCameraTest::SetUp() {
    SimulatorTest::SetUp();
    VorlinkSimulatorOptions options = simulatorOptions();
    options.unitsToMillimeters = 10.0f;
    options.rate = 120.0;
    startSimulator(options);
    Mediator& m = mediator();
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(m.settings().pose().rigidBodyId, 1);
    takeOverQueue();
    shape_ = standin::createCamera("vcam", "vcamShape");
    transform_ = standin::findNode("vcam");
    ASSERT_EQ(m.selectCamera("vcamShape"), 0);
    m.settings().setSmoothTranslation(false);
    m.settings().setSmoothRotation(false);
}

// All frames are queued before a single direct update, so the Mediator handles them as one batch.
void ConnectedCameraTest::update(const std::vector<MocapFrameOfData>& frames) {
    for (const MocapFrameOfData& frame : frames) {
        queue(frame);
    }
    mediator().updateCameraDirect();
}

void ConnectedCameraTest::update(int32_t frameNumber, const BodyPose& pose) {
    update({makeFrame(frameNumber, {pose})});
}

}  // namespace orra::session_test
