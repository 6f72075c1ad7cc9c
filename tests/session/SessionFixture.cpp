#include "SessionFixture.h"

#include <cmath>
#include <functional>

#include "vorlink/FrameQueue.h"
#include "vorlink/VorlinkInterface.h"

namespace orra::session_test {

namespace {
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

std::string addressForCurrentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("none");
    const std::size_t h = std::hash<std::string>{}(name);
    const unsigned a = 10 + static_cast<unsigned>(h % 240);
    const unsigned b = 2 + static_cast<unsigned>((h / 240) % 250);
    return "127.0." + std::to_string(a) + "." + std::to_string(b);
}

int countOutput(const std::string& text, standin::OutputKind kind) {
    int count = 0;
    for (const standin::OutputLine& line : standin::outputLines()) {
        if (line.kind == kind && line.text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

void MediatorOnlyTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    standin::resetHost();
    standin::setOutputEcho(false);
    mediator_ = std::make_unique<Mediator>(
        orra::platform::SettingsStore(dir_.filePath("MayaPlugin.conf").toStdString()));
}

void MediatorOnlyTest::TearDown() {
    mediator_.reset();
    if (!errorOutputExpected_) {
        for (const standin::OutputLine& line : standin::outputLines()) {
            EXPECT_NE(line.kind, standin::OutputKind::Error) << "unexpected error: " << line.text;
        }
    }
}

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

void SimulatorTest::takeOverQueue() {
    ASSERT_TRUE(mediator().tracking().source());
    // Once this returns the interface's handler is not running, so nothing refills the queue.
    dynamic_cast<VorlinkInterface&>(*mediator().tracking().source()).GetClient().SetDataHandler(nullptr, nullptr);
    mediator().tracking().source()->GetFrameQueue().Clear();
    ASSERT_EQ(queuedFrames(), 0);
}

void SimulatorTest::queue(const MocapFrameOfData& frame) {
    ASSERT_TRUE(mediator().tracking().source()->GetFrameQueue().Push(frame));
}

int SimulatorTest::queuedFrames() {
    return mediator().tracking().source()->GetFrameQueue().Count();
}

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

BodyPose at(const BodyPose& pose, float x, float y, float z) {
    BodyPose moved = pose;
    moved.x = x;
    moved.y = y;
    moved.z = z;
    return moved;
}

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
