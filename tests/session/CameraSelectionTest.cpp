#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionFixture.h"
#include "mediator/Mediator.h"

namespace {

using orra::session_test::MediatorOnlyTest;

std::string selectedPath(const Mediator& m) {
    return m.cameraPath().fullPathName().asChar();
}

class CameraSelectionTest : public MediatorOnlyTest {};

// The list keeps every camera shape in scene order, a repeated name at each of its places.
TEST_F(CameraSelectionTest, ListsEveryCameraBreadthFirstWithRepeatedNames) {
    const MObject groupA = standin::createGroup("groupA");
    const MObject groupB = standin::createGroup("groupB");
    standin::createCamera("deepCam", "sharedShape", groupB);
    standin::createCamera("shallowCam", "sharedShape", groupA);
    standin::createCamera("vcam", "vcamShape");

    Mediator& m = mediator();
    ASSERT_EQ(m.refreshCameraList(), 7);
    // World children first (the four defaults, vcam), then the groups' cameras one level down.
    const std::vector<std::string> expected = {"perspShape", "topShape",  "frontShape",
                                               "sideShape",  "vcamShape", "sharedShape",
                                               "sharedShape"};
    EXPECT_EQ(m.cameraNames(), expected);

    // The shape found first breadth-first wins the selection: groupB's camera was created first
    // but groupA comes first among the world's children.
    ASSERT_EQ(m.selectCamera("sharedShape"), 0);
    EXPECT_EQ(selectedPath(m), "|groupA|shallowCam|sharedShape");
    EXPECT_EQ(m.cameraName(), "sharedShape");
    EXPECT_TRUE(m.hasCamera());
}

TEST_F(CameraSelectionTest, SelectionCases) {
    struct Case {
        const char* name;
        std::string select;
        int result;
        const char* cameraName;  // afterwards
        const char* path;        // afterwards
        bool hasCamera;
    };
    const Case cases[] = {
        {"a camera shape", "topShape", 0, "topShape", "|top|topShape", true},
        {"empty clears the name and keeps the path", "", 0, "", "|persp|perspShape", false},
        {"an unknown name keeps the selection", "noSuchShape", 1, "perspShape", "|persp|perspShape",
         true},
        {"a transform is not a camera", "persp", 1, "perspShape", "|persp|perspShape", true},
        {"a name too long for the field", std::string(600, 'c'), 1, "perspShape",
         "|persp|perspShape", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mediator& m = mediator();
        ASSERT_EQ(m.selectCamera("perspShape"), 0);
        EXPECT_EQ(m.selectCamera(c.select), c.result);
        EXPECT_EQ(m.cameraName(), c.cameraName);
        EXPECT_EQ(selectedPath(m), c.path);
        EXPECT_EQ(m.hasCamera(), c.hasCamera);
    }
}

TEST_F(CameraSelectionTest, RefreshFollowsTheSceneAndKeepsTheSelection) {
    Mediator& m = mediator();
    ASSERT_EQ(m.refreshCameraList(), 4);
    ASSERT_EQ(m.selectCamera("frontShape"), 0);
    ASSERT_FALSE(standin::createCamera("vcam", "vcamShape").isNull());
    EXPECT_EQ(m.refreshCameraList(), 5);
    EXPECT_EQ(m.cameraNames().back(), "vcamShape");
    ASSERT_TRUE(standin::deleteNode(standin::findNode("front")));
    EXPECT_EQ(m.refreshCameraList(), 4);
    const std::vector<std::string> expected = {"perspShape", "topShape", "sideShape", "vcamShape"};
    EXPECT_EQ(m.cameraNames(), expected);
    // The list is only a list: the selection stays until the operator changes it.
    EXPECT_EQ(m.cameraName(), "frontShape");
}

}  // namespace
