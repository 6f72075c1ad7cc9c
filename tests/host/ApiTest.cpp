/*
 * Checks the host's scene API through a few scenes: walking cameras with MItDag, full and partial
 * path names, function sets on a deleted camera, transform math, lens attributes, animation curves
 * found through plug connections, and time-unit conversions. Each test builds a few groups and
 * cameras on top of the persp, top, front and side cameras a fresh host already holds, then
 * compares what the API reports with fixed expectations. walkCameras gathers every camera shape in
 * iteration order so one test can compare it with a list. TimeUnitTest runs one conversion check
 * for each MTime unit.
 */
#include "HostFixture.h"

#include <maya/MDagPath.h>
#include <maya/MFnAnimCurve.h>
#include <maya/MFnCamera.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnTransform.h>
#include <maya/MItDag.h>
#include <maya/MPlugArray.h>
#include <maya/MTime.h>

#include <cmath>

namespace {

// One camera as the walk saw it: the shape's short name, the shape's full DAG path, and the short
// name of the node at parent index 0; the walk test compares all three fields.
struct WalkedCamera {
    std::string name;
    std::string fullPath;
    std::string transform;
};

// Visits camera shapes breadth-first, so shallower shapes come before deeper ones whatever order
// they were made in. The EXPECT checks inside only record failures on the calling test and do not
// stop the walk, so a bad item still lands in the result.
std::vector<WalkedCamera> walkCameras() {
    std::vector<WalkedCamera> cameras;
    MStatus status;
    // The iterator's constructor fills status, which is checked only after the loop; a failed
    // setup shows as an empty walk plus one failed expectation.
    for (MItDag it(MItDag::kBreadthFirst, MFn::kCamera, &status); !it.isDone(); it.next()) {
        MDagPath path;
        EXPECT_TRUE(it.getPath(path));
        EXPECT_TRUE(path.hasFn(MFn::kCamera));
        MFnDagNode shape(path.node());
        // Parent index 0 is read as the owning transform, and the check after the push confirms it
        // is the same node that path.transform() gives.
        MFnDependencyNode transform(shape.parent(0));
        cameras.push_back(
            {shape.name().asChar(), path.fullPathName().asChar(), transform.name().asChar()});
        EXPECT_TRUE(path.transform() == shape.parent(0));
    }
    EXPECT_TRUE(status);
    return cameras;
}

class SceneTest : public HostTest {};

// The expected order is by depth: the four default cameras and lone sit directly under the world,
// rig's shotCam one level lower, and deep|inner's one level below that, although the deep camera
// was made first. Within one depth, creation order decides, and two shapes may share the name
// shotCamShape because their parents differ.
TEST_F(SceneTest, WalksCamerasBreadthFirstInCreationOrderWithSameNamedShapes) {
    const MObject deep = standin::createGroup("deep");
    const MObject inner = standin::createGroup("inner", deep);
    const MObject rig = standin::createGroup("rig");
    ASSERT_FALSE(standin::createCamera("shotCam", "shotCamShape", inner).isNull());
    ASSERT_FALSE(standin::createCamera("shotCam", "shotCamShape", rig).isNull());
    ASSERT_FALSE(standin::createCamera("lone", "loneShape").isNull());

    const std::vector<WalkedCamera> expected = {
        {"perspShape", "|persp|perspShape", "persp"},
        {"topShape", "|top|topShape", "top"},
        {"frontShape", "|front|frontShape", "front"},
        {"sideShape", "|side|sideShape", "side"},
        {"loneShape", "|lone|loneShape", "lone"},
        {"shotCamShape", "|rig|shotCam|shotCamShape", "shotCam"},
        {"shotCamShape", "|deep|inner|shotCam|shotCamShape", "shotCam"},
    };
    const std::vector<WalkedCamera> walked = walkCameras();
    // ASSERT stops the test on a size mismatch, so the index loop below never reads past the end
    // of walked.
    ASSERT_EQ(walked.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Failures are labelled with the full path, because two of the entries share a short name.
        SCOPED_TRACE(expected[i].fullPath);
        EXPECT_EQ(walked[i].name, expected[i].name);
        EXPECT_EQ(walked[i].fullPath, expected[i].fullPath);
        EXPECT_EQ(walked[i].transform, expected[i].transform);
    }
}

// Names only have to be unique among siblings: a second cam under rig is refused even with a
// different shape name, and a camera shape cannot parent a transform.
TEST_F(SceneTest, RefusesSameNameUnderOneParentAndNonTransformParents) {
    const MObject rig = standin::createGroup("rig");
    const MObject shape = standin::createCamera("cam", "camShape", rig);
    EXPECT_TRUE(standin::createCamera("cam", "other", rig).isNull());
    EXPECT_TRUE(standin::createTransform("child", shape).isNull());
    EXPECT_FALSE(standin::createCamera("cam", "camShape").isNull());  // another parent
}

// partialPathName keeps just enough of the path's tail to name one node: the default shapes are
// unique by their short names, while the two shapes called shape need their transform to tell them
// apart, so neither g1 nor g2 shows.
TEST_F(SceneTest, PartialPathNameIsShortestUniqueTail) {
    standin::createCamera("camA", "shape", standin::createGroup("g1"));
    standin::createCamera("camB", "shape", standin::createGroup("g2"));
    std::vector<std::string> names;
    for (MItDag it(MItDag::kBreadthFirst, MFn::kCamera); !it.isDone(); it.next()) {
        MDagPath path;
        it.getPath(path);
        names.push_back(path.partialPathName().asChar());
    }
    EXPECT_EQ(names, std::vector<std::string>({"perspShape", "topShape", "frontShape", "sideShape",
                                               "camA|shape", "camB|shape"}));
}

// Keeps a path and a function set attached before the whole rig group is deleted, then checks that
// every accessor reports failure through its status and returns a null object, an empty string or
// false rather than crashing.
TEST_F(SceneTest, FunctionSetsOnADeletedCameraFailWithoutCrashing) {
    const MObject shape = standin::createCamera("cam", "camShape", standin::createGroup("rig"));
    MDagPath path;
    for (MItDag it(MItDag::kBreadthFirst, MFn::kCamera); !it.isDone(); it.next()) {
        MDagPath candidate;
        it.getPath(candidate);
        // The iterator yields every camera, so only the path whose node is the newly made shape is
        // kept.
        if (candidate.node() == shape) {
            path = candidate;
        }
    }
    MFnCamera attachedBefore(path);
    // Deleting rig removes its subtree, so cam and camShape go with it and the path taken above no
    // longer points at anything.
    ASSERT_TRUE(standin::deleteNode(standin::findNode("rig")));

    EXPECT_FALSE(path.isValid());
    MStatus status;
    EXPECT_TRUE(path.node(&status).isNull());
    EXPECT_FALSE(status);
    EXPECT_TRUE(path.transform(&status).isNull());
    EXPECT_FALSE(status);
    EXPECT_FALSE(path.hasFn(MFn::kCamera));
    EXPECT_EQ(path.fullPathName(&status), MString(""));
    EXPECT_FALSE(status);

    // A function set attached after the deletion fails to attach, and the one attached before
    // fails on each read and write.
    MFnCamera camera(path, &status);
    EXPECT_FALSE(status);
    attachedBefore.focalLength(&status);
    EXPECT_FALSE(status);
    EXPECT_FALSE(attachedBefore.setFocalLength(50.0));
    // The deleted shape's handle cannot take a transform function set, so setTranslation on the
    // unattached set fails as well.
    MFnTransform transform(shape, &status);
    EXPECT_FALSE(status);
    EXPECT_FALSE(transform.setTranslation(MVector(1, 2, 3), MSpace::kTransform));
    MFnDagNode dagNode(path, &status);
    EXPECT_FALSE(status);
    EXPECT_TRUE(dagNode.parent(0, &status).isNull());
    EXPECT_FALSE(status);
}

// Moves the group by (10, 0, 0) and turns it a quarter turn about Z, then checks that the camera's
// local values come back exactly as set while its world values pass through both transforms.
TEST_F(SceneTest, TransformsKeepTranslationAndRadianRotation) {
    const MObject parent = standin::createGroup("parent");
    const MObject shape = standin::createCamera("cam", "camShape", parent);
    MFnDagNode shapeNode(shape);
    MFnTransform camera(shapeNode.parent(0));
    MFnTransform group(parent);

    ASSERT_TRUE(group.setTranslation(MVector(10, 0, 0), MSpace::kTransform));
    ASSERT_TRUE(group.setRotation(MEulerRotation(0, 0, M_PI / 2)));
    ASSERT_TRUE(camera.setTranslation(MVector(1, 2, 3), MSpace::kTransform));
    ASSERT_TRUE(camera.setRotation(MEulerRotation(0.1, -0.2, 0.3, MEulerRotation::kXYZ)));

    const MVector local = camera.translation(MSpace::kTransform);
    EXPECT_EQ(local, MVector(1, 2, 3));
    // A quarter turn about Z maps (1, 2, 3) to (-2, 1, 3), then the parent's offset applies.
    const MVector world = camera.getTranslation(MSpace::kWorld);
    EXPECT_NEAR(world.x, 8.0, 1e-12);
    EXPECT_NEAR(world.y, 1.0, 1e-12);
    EXPECT_NEAR(world.z, 3.0, 1e-12);
    // Setting a world position runs the chain backwards: (10, 5, 0) less the parent's (10, 0, 0)
    // is (0, 5, 0), and undoing the quarter turn about Z maps that to (5, 0, 0) in the parent's
    // space.
    ASSERT_TRUE(camera.setTranslation(MVector(10, 5, 0), MSpace::kWorld));
    const MVector back = camera.translation(MSpace::kTransform);
    EXPECT_NEAR(back.x, 5.0, 1e-12);
    EXPECT_NEAR(back.y, 0.0, 1e-12);

    MEulerRotation rotation;
    ASSERT_TRUE(camera.getRotation(rotation));
    // Rotations are stored in radians and come back unchanged, which is why these checks use exact
    // equality.
    EXPECT_EQ(rotation.x, 0.1);
    EXPECT_EQ(rotation.y, -0.2);
    EXPECT_EQ(rotation.z, 0.3);
    double rotateZ = 0.0;
    // The rotateZ attribute holds the same radian value as the z part of the Euler rotation.
    ASSERT_TRUE(standin::getAttribute(shapeNode.parent(0), "rotateZ", &rotateZ));
    EXPECT_EQ(rotateZ, 0.3);
}

TEST_F(SceneTest, CameraShapesCarryLensAttributes) {
    const MObject shape = standin::createCamera("cam", "camShape");
    MFnCamera camera(shape);
    // A new camera shape starts with a focal length of 35.
    EXPECT_EQ(camera.focalLength(), 35.0);
    ASSERT_TRUE(camera.setFocalLength(50.0));
    ASSERT_TRUE(camera.setCenterOfInterest(120.0));
    ASSERT_TRUE(camera.setFocusDistance(80.0));
    EXPECT_EQ(camera.focalLength(), 50.0);
    EXPECT_EQ(camera.centerOfInterest(), 120.0);
    EXPECT_EQ(camera.focusDistance(), 80.0);
    // A lens needs a positive focal length; a bad value leaves the old one.
    EXPECT_EQ(camera.setFocalLength(-5.0), MStatus::kInvalidParameter);
    EXPECT_EQ(camera.setFocalLength(NAN), MStatus::kInvalidParameter);
    EXPECT_EQ(camera.focalLength(), 50.0);

    // A path to the camera's transform reaches the shape below it.
    MFnDagNode shapeNode(shape);
    // Only the transform that is the camera's parent is acted on; the path built there ends at the
    // transform, not at the shape.
    MItDag it(MItDag::kBreadthFirst, MFn::kTransform);
    for (; !it.isDone(); it.next()) {
        if (it.currentItem() == shapeNode.parent(0)) {
            MDagPath transformPath;
            it.getPath(transformPath);
            MStatus status;
            MFnCamera throughTransform(transformPath, &status);
            EXPECT_TRUE(status);
            EXPECT_EQ(throughTransform.focalLength(), 50.0);
        }
    }
}

// An attribute with no incoming connection reports none; MFnAnimCurve::create then wires a new
// curve into translateX, and the curve is found again by asking that plug for its sources.
TEST_F(SceneTest, CurvesAreFoundThroughConnectedToAsDestination) {
    const MObject shape = standin::createCamera("cam", "camShape");
    MFnDagNode shapeNode(shape);
    const MObject transform = shapeNode.parent(0);
    MFnDependencyNode node(transform);
    MPlugArray sources;
    // With asDestination true and asSource false, connectedTo lists only plugs that drive
    // translateX; with none, it returns failure and leaves the array empty.
    EXPECT_FALSE(node.findPlug("translateX", true).connectedTo(sources, true, false));
    EXPECT_EQ(sources.length(), 0u);

    MStatus status;
    MFnAnimCurve curve;
    const MObject created = curve.create(transform, node.attribute("translateX"), NULL, &status);
    ASSERT_TRUE(status);
    EXPECT_TRUE(created.hasFn(MFn::kAnimCurve));
    // Keys arrive out of time order and one frame twice: the curve keeps them sorted, 10 before
    // 12, and the second key at frame 12 replaces the first, so two keys remain, the later one
    // worth 5.5.
    ASSERT_TRUE(curve.addKeyframe(MTime(12.0, MTime::kFilm), 4.5));
    ASSERT_TRUE(curve.addKeyframe(MTime(10.0, MTime::kFilm), 1.5));
    ASSERT_TRUE(curve.addKeyframe(MTime(12.0, MTime::kFilm), 5.5));  // replaces

    ASSERT_TRUE(node.findPlug("translateX", true).connectedTo(sources, true, false));
    ASSERT_EQ(sources.length(), 1u);
    const MObject found = sources[0].node();
    EXPECT_TRUE(found == created);
    MFnAnimCurve reused(found, &status);
    ASSERT_TRUE(status);
    ASSERT_EQ(reused.numKeys(), 2u);
    EXPECT_EQ(reused.time(0).as(MTime::kFilm), 10.0);
    EXPECT_EQ(reused.value(0), 1.5);
    EXPECT_EQ(reused.time(1).as(MTime::kFilm), 12.0);
    EXPECT_EQ(reused.value(1), 5.5);

    MPlugArray driven;
    // Asked the other way, the curve's output plug names translateX on the node cam as the plug it
    // drives.
    ASSERT_TRUE(sources[0].connectedTo(driven, false, true));
    EXPECT_EQ(driven[0].name(), MString("cam.translateX"));

    std::vector<standin::CurveKey> keys;
    // The runtime's helper finds the same two keys, and returns false for rotateZ, which has no
    // curve.
    ASSERT_TRUE(standin::curveKeys(transform, "translateX", &keys));
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_FALSE(standin::curveKeys(transform, "rotateZ", &keys));

    // A driven attribute takes no second curve; a missing attribute none at all.
    MFnAnimCurve second;
    second.create(transform, node.attribute("translateX"), NULL, &status);
    EXPECT_FALSE(status);
    node.attribute("noSuchAttribute", &status);
    EXPECT_FALSE(status);

    // Deleting the camera deletes its curves; a function set on one then fails.
    ASSERT_TRUE(standin::deleteNode(transform));
    reused.numKeys(&status);
    EXPECT_FALSE(status);
    EXPECT_FALSE(reused.addKeyframe(MTime(1.0), 1.0));
}

// focalLength belongs to the shape, so its curve is made on the shape node and found through the
// shape's plug rather than the transform's.
TEST_F(SceneTest, FocalLengthCurveLivesOnTheShape) {
    const MObject shape = standin::createCamera("cam", "camShape");
    MFnDependencyNode node(shape);
    MStatus status;
    MFnAnimCurve curve;
    curve.create(shape, node.attribute("focalLength"), NULL, &status);
    ASSERT_TRUE(status);
    ASSERT_TRUE(curve.addKeyframe(MTime(1.0), 35.0));
    MPlugArray sources;
    EXPECT_TRUE(node.findPlug("focalLength", true).connectedTo(sources, true, false));
    EXPECT_TRUE(sources[0].node().hasFn(MFn::kAnimCurve));
}

// Frames (units) per second of every unit; 0 where a unit has no rate.
struct UnitCase {
    // Also the gtest parameter name, so it may hold only letters, digits and underscores; this is
    // why the 23.976 rate is spelled 23_976FPS.
    const char* name;
    MTime::Unit unit;
    double perSecond;
};

class TimeUnitTest : public HostTest, public ::testing::WithParamInterface<UnitCase> {};

// Converts one second into each unit and back, and checks that the runtime's own rate table agrees
// with MTime. A unit with a rate can become the UI unit, after which an MTime made without a unit
// takes it on; kUserDef and kInvalid have no rate, are refused, and leave the UI unit as it was.
TEST_P(TimeUnitTest, OneSecondIsTheUnitsFrameRate) {
    const UnitCase c = GetParam();
    EXPECT_DOUBLE_EQ(MTime(1.0, MTime::kSeconds).as(c.unit), c.perSecond);
    EXPECT_DOUBLE_EQ(standin::unitsPerSecond(c.unit), c.perSecond);
    if (c.perSecond > 0.0) {
        EXPECT_DOUBLE_EQ(MTime(c.perSecond, c.unit).as(MTime::kSeconds), 1.0);
        ASSERT_TRUE(MTime::setUIUnit(c.unit));
        EXPECT_EQ(MTime::uiUnit(), c.unit);
        EXPECT_EQ(MTime(3.0).unit(), c.unit);
    } else {
        EXPECT_FALSE(MTime::setUIUnit(c.unit));
        // Film is the UI unit the host starts with, and the fixture resets the host before each
        // test, so a refused change leaves film.
        EXPECT_EQ(MTime::uiUnit(), MTime::kFilm);
    }
}

// One test per unit, named from the case's name field; the 1001 denominators give the fractional
// rates, for example 24000 / 1001 ≈ 23.976 frames per second.
INSTANTIATE_TEST_SUITE_P(
    AllUnits, TimeUnitTest,
    ::testing::Values(
        UnitCase{"Hours", MTime::kHours, 1.0 / 3600.0},
        UnitCase{"Minutes", MTime::kMinutes, 1.0 / 60.0}, UnitCase{"Seconds", MTime::kSeconds, 1.0},
        UnitCase{"Milliseconds", MTime::kMilliseconds, 1000.0},
        UnitCase{"Games", MTime::kGames, 15.0}, UnitCase{"Film", MTime::kFilm, 24.0},
        UnitCase{"PALFrame", MTime::kPALFrame, 25.0},
        UnitCase{"NTSCFrame", MTime::kNTSCFrame, 30.0},
        UnitCase{"ShowScan", MTime::kShowScan, 48.0}, UnitCase{"PALField", MTime::kPALField, 50.0},
        UnitCase{"NTSCField", MTime::kNTSCField, 60.0}, UnitCase{"2FPS", MTime::k2FPS, 2.0},
        UnitCase{"3FPS", MTime::k3FPS, 3.0}, UnitCase{"4FPS", MTime::k4FPS, 4.0},
        UnitCase{"5FPS", MTime::k5FPS, 5.0}, UnitCase{"6FPS", MTime::k6FPS, 6.0},
        UnitCase{"8FPS", MTime::k8FPS, 8.0}, UnitCase{"10FPS", MTime::k10FPS, 10.0},
        UnitCase{"12FPS", MTime::k12FPS, 12.0}, UnitCase{"16FPS", MTime::k16FPS, 16.0},
        UnitCase{"20FPS", MTime::k20FPS, 20.0}, UnitCase{"40FPS", MTime::k40FPS, 40.0},
        UnitCase{"75FPS", MTime::k75FPS, 75.0}, UnitCase{"80FPS", MTime::k80FPS, 80.0},
        UnitCase{"100FPS", MTime::k100FPS, 100.0}, UnitCase{"120FPS", MTime::k120FPS, 120.0},
        UnitCase{"125FPS", MTime::k125FPS, 125.0}, UnitCase{"250FPS", MTime::k250FPS, 250.0},
        UnitCase{"500FPS", MTime::k500FPS, 500.0}, UnitCase{"1000FPS", MTime::k1000FPS, 1000.0},
        UnitCase{"1200FPS", MTime::k1200FPS, 1200.0}, UnitCase{"1500FPS", MTime::k1500FPS, 1500.0},
        UnitCase{"2000FPS", MTime::k2000FPS, 2000.0}, UnitCase{"3000FPS", MTime::k3000FPS, 3000.0},
        UnitCase{"6000FPS", MTime::k6000FPS, 6000.0},
        UnitCase{"23_976FPS", MTime::k23_976FPS, 24000.0 / 1001.0},
        UnitCase{"29_97FPS", MTime::k29_97FPS, 30000.0 / 1001.0},
        UnitCase{"29_97DF", MTime::k29_97DF, 30000.0 / 1001.0},
        UnitCase{"47_952FPS", MTime::k47_952FPS, 48000.0 / 1001.0},
        UnitCase{"59_94FPS", MTime::k59_94FPS, 60000.0 / 1001.0},
        UnitCase{"44100FPS", MTime::k44100FPS, 44100.0},
        UnitCase{"48000FPS", MTime::k48000FPS, 48000.0}, UnitCase{"150FPS", MTime::k150FPS, 150.0},
        UnitCase{"200FPS", MTime::k200FPS, 200.0}, UnitCase{"240FPS", MTime::k240FPS, 240.0},
        UnitCase{"300FPS", MTime::k300FPS, 300.0}, UnitCase{"375FPS", MTime::k375FPS, 375.0},
        UnitCase{"400FPS", MTime::k400FPS, 400.0}, UnitCase{"600FPS", MTime::k600FPS, 600.0},
        UnitCase{"750FPS", MTime::k750FPS, 750.0}, UnitCase{"UserDef", MTime::kUserDef, 0.0},
        UnitCase{"Invalid", MTime::kInvalid, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
