/*
 * Tests the duplicate command and MFnDagNode::duplicate on a camera cam1 whose fixture keys
 * translateX and focalLength and sets rotateY. The duplicate helper runs the command through a
 * script variable and reads back the name it returned, so tests can check how copies are named,
 * which values and curves a copy carries, which arguments are refused with one error line, and
 * where a function-set copy is placed. keysOf turns a curve into (frame, value) pairs so that
 * curves on the original and the copy can be compared with ==.
 */
#include "HostFixture.h"

#include <maya/MFnAnimCurve.h>
#include <maya/MFnDagNode.h>
#include <maya/MTime.h>

namespace {

// Adds one keyed camera to the base fixture's fresh host; shape_ and transform_ hold its two nodes
// for tests to compare with copies or to delete.
class DuplicateTest : public HostTest {
  protected:
    // A camera "cam1" (shape "cam1Shape") keyed on translateX and on its focal length.
    void SetUp() override {
        // The base SetUp resets the host first, so cam1 is the only camera besides the four
        // defaults.
        HostTest::SetUp();
        shape_ = standin::createCamera("cam1", "cam1Shape");
        transform_ = MFnDagNode(shape_).parent(0);
        // Curves go on both the transform and the shape, so a copy has to bring along curves from
        // two nodes.
        key(transform_, "translateX", {{1.0, 0.0}, {10.0, 5.0}});
        key(shape_, "focalLength", {{1.0, 35.0}, {10.0, 50.0}});
        ASSERT_TRUE(standin::setAttribute(transform_, "rotateY", 0.25));
    }

    // Makes one curve on the attribute and adds keys given as (film frame, value). An ASSERT
    // inside this void helper returns only from the helper, so a failed create skips the keys
    // while the caller carries on.
    static void key(const MObject& node, const char* attribute,
                    std::initializer_list<std::pair<double, double>> keys) {
        MStatus status;
        MFnAnimCurve curve;
        curve.create(node, MFnDependencyNode(node).attribute(attribute), NULL, &status);
        ASSERT_TRUE(status);
        for (const auto& k : keys) {
            ASSERT_TRUE(curve.addKeyframe(MTime(k.first, MTime::kFilm), k.second));
        }
    }

    // Gives an empty list when the attribute has no curve, so an unkeyed attribute compares equal
    // to an empty expectation.
    static std::vector<std::pair<double, double>> keysOf(const MObject& node,
                                                         const char* attribute) {
        std::vector<standin::CurveKey> keys;
        std::vector<std::pair<double, double>> out;
        if (standin::curveKeys(node, attribute, &keys)) {
            for (const standin::CurveKey& k : keys) {
                out.emplace_back(k.time.as(MTime::kFilm), k.value);
            }
        }
        return out;
    }

    // Runs "string $copy = `duplicate ARGS`;" and returns $copy, or "" when it failed.
    static std::string duplicate(const std::string& args) {
        // args is pasted into the command unquoted, so each word of it becomes a separate argument
        // or flag.
        if (!standin::runScript("string $copy = `duplicate " + args + "`;")) {
            return "";
        }
        std::string name;
        EXPECT_TRUE(standin::scriptVariable("$copy", &name));
        return name;
    }

    MObject shape_;
    MObject transform_;
};

// A taken name gets the lowest free number from 1 upward, and a name already ending in digits
// counts on from them. The last case reads the trailing digits as a value: cam007 is taken, so
// counting on from 7 gives cam8, with the leading zeros dropped.
TEST_F(DuplicateTest, ANameThatExistsGetsTheNextNumberAsTheHostGivesIt) {
    // A transform named camTake makes that name taken before the first copy is asked for.
    ASSERT_FALSE(standin::createTransform("camTake").isNull());
    const struct {
        const char* args;
        const char* name;
    } cases[] = {
        {"-n camTake cam1", "camTake1"},  // taken: numbered from 1
        {"-name camTake cam1", "camTake2"},
        {"-n camTake1 cam1", "camTake3"},  // a trailing number counts on
        {"cam1", "cam2"},                  // no name: after the original
        {"cam1", "cam3"},
        {"-rr -n take cam1", "take"},  // a free name as it is
        {"-n cam007 |cam1", "cam007"},
        {"-n cam007 cam1", "cam8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(duplicate(c.args), c.name);
        const MObject copy = standin::findNode(c.name);
        ASSERT_FALSE(copy.isNull());
        // The copy is a sibling of the original, and its shape is named after it.
        EXPECT_TRUE(MFnDagNode(copy).parent(0).isNull());
        // The copy's shape is named after the copy's own transform plus Shape, whatever number the
        // transform got.
        const MObject shape = standin::findNode(std::string(c.name) + "Shape");
        ASSERT_FALSE(shape.isNull());
        EXPECT_TRUE(MFnDagNode(shape).parent(0) == copy);
    }
}

TEST_F(DuplicateTest, TheCopyKeepsValuesAndGetsCurvesOfItsOwn) {
    ASSERT_EQ(duplicate("-n camTake cam1"), "camTake");
    const MObject copy = standin::findNode("camTake");
    const MObject copyShape = standin::findNode("camTakeShape");
    ASSERT_FALSE(copy.isNull());
    ASSERT_FALSE(copyShape.isNull());
    double value = 0.0;
    ASSERT_TRUE(standin::getAttribute(copy, "rotateY", &value));
    EXPECT_EQ(value, 0.25);
    // Both copied curves hold the same keys as the originals, and rotateX, which has no curve on
    // cam1, has none on the copy either.
    EXPECT_EQ(keysOf(copy, "translateX"), keysOf(transform_, "translateX"));
    EXPECT_EQ(keysOf(copyShape, "focalLength"), keysOf(shape_, "focalLength"));
    EXPECT_TRUE(keysOf(copy, "rotateX").empty());

    // New curves, not the original's: keying one leaves the other, and deleting the original
    // (which deletes its curves) leaves the copy keyed.
    key(transform_, "translateZ", {{1.0, 1.0}});
    EXPECT_TRUE(keysOf(copy, "translateZ").empty());
    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(copy, "translateX", &keys));
    // camTake_translateX1 is the name the copied translateX curve gets here; keying it directly
    // must leave the original curve at two keys.
    MFnAnimCurve copied(standin::findNode("camTake_translateX1"));
    ASSERT_TRUE(copied.addKeyframe(MTime(20.0, MTime::kFilm), 9.0));
    EXPECT_EQ(keysOf(transform_, "translateX").size(), 2u);
    ASSERT_TRUE(standin::deleteNode(transform_));
    // The copy's curve keeps its two copied keys plus the one added at frame 20.
    EXPECT_EQ(keysOf(copy, "translateX"),
              (std::vector<std::pair<double, double>>{{1.0, 0.0}, {10.0, 5.0}, {20.0, 9.0}}));
    EXPECT_EQ(keysOf(copyShape, "focalLength").size(), 2u);
}

// Each refused call returns no name and leaves exactly one error line, which takeProblems removes
// so that TearDown does not fail the test. The cameras named cam under a and under b make a bare
// cam ambiguous.
TEST_F(DuplicateTest, RefusesWhatItCannotCopyWithAnErrorLine) {
    ASSERT_FALSE(standin::createCamera("cam", "camShape", standin::createGroup("a")).isNull());
    ASSERT_FALSE(standin::createCamera("cam", "camShape", standin::createGroup("b")).isNull());
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"", "duplicate: Give one object to duplicate."},
        {"cam1 cam", "duplicate: Give one object to duplicate."},
        {"nobody", "No object matches name: nobody"},
        {"cam", "More than one object matches name: cam"},
        {"cam1Shape", "duplicate: Only transforms can be duplicated."},
        {"-n 9lives cam1", "duplicate: Invalid name '9lives'."},
        {"-n a|b cam1", "duplicate: Invalid name 'a|b'."},
        {"-n", "duplicate: Flag '-n' needs a value."},
        {"-instanceLeaf cam1", "duplicate: Invalid flag '-instanceLeaf'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(duplicate(c.args), "");
        EXPECT_EQ(takeProblems(), std::vector<std::string>{c.error});
    }
    // None of the refused calls made a copy: cam2 is the name an automatic copy of cam1 would get.
    EXPECT_TRUE(standin::findNode("cam2").isNull());
}

// MFnDagNode::duplicate puts the copy next to the original under rig, keeping the hierarchy,
// unlike the command tests where cam1 sits under the world.
TEST_F(DuplicateTest, FunctionSetCopiesUnderTheSameParent) {
    const MObject rig = standin::createGroup("rig");
    const MObject shape = standin::createCamera("boom", "boomShape", rig);
    const MObject transform = MFnDagNode(shape).parent(0);
    MStatus status;
    // Both false: a real copy, not an instance; asking for an instance is refused further down.
    const MObject copy = MFnDagNode(transform).duplicate(false, false, &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(standin::nodeName(copy), "boom1");
    EXPECT_TRUE(MFnDagNode(copy).parent(0) == rig);
    EXPECT_FALSE(standin::findNode("|rig|boom1|boom1Shape").isNull());

    // A group: the nodes below its copy keep their names.
    ASSERT_EQ(duplicate("rig"), "rig1");
    EXPECT_FALSE(standin::findNode("|rig1|boom|boomShape").isNull());
    // boom1, the copy made by the function set, is copied with the group and keeps its name under
    // rig1.
    EXPECT_FALSE(standin::findNode("|rig1|boom1|boom1Shape").isNull());

    // An instance request gives kNotImplemented and copying a shape gives kInvalidParameter; the
    // lookup after them confirms neither made a boom2.
    MFnDagNode(transform).duplicate(true, false, &status);
    EXPECT_EQ(status.statusCode(), MStatus::kNotImplemented);
    MFnDagNode(shape).duplicate(false, false, &status);
    EXPECT_EQ(status.statusCode(), MStatus::kInvalidParameter);
    EXPECT_TRUE(standin::findNode("boom2").isNull());
}

}  // namespace
