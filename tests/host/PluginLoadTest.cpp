/*
 * Loads a small plug-in library built for these tests into the host and checks what it leaves
 * behind: its command, its menu item, its exported version symbol and the problems the host
 * reports. PluginLoadTest's TearDown clears any injected failure before unloading, so a failure
 * still armed cannot block the cleanup unload. It unloads only when the plug-in is still loaded.
 * Injected failures drive the error paths of the plug-in's initializePlugin and
 * uninitializePlugin.
 */
#include "HostFixture.h"

#include <maya/MGlobal.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace {

// The path comes from the build; dladdr below must report this same string, so it has to be
// exactly the path the host opens.
const char kPluginPath[] = ORRA_HOST_TEST_PLUGIN;
const char kPluginName[] = "liborra_host_test_plugin";

class PluginLoadTest : public HostTest {
  protected:
    void TearDown() override {
        standin::clearInjectedFailures();
        if (standin::isPluginLoaded(kPluginName)) {
            EXPECT_TRUE(standin::unloadPlugin(kPluginName));
        }
        HostTest::TearDown();
    }
};

TEST_F(PluginLoadTest, LoadRegistersCommandAndMenuAndUnloadRemovesThem) {
    std::string error;
    ASSERT_TRUE(standin::loadPlugin(kPluginPath, &error)) << error;
    EXPECT_TRUE(standin::isPluginLoaded(kPluginName));
    EXPECT_TRUE(standin::hasCommand("standinEcho"));
    const std::vector<standin::MenuItem> items = standin::menuItems();
    ASSERT_EQ(items.size(), 1u);
    // name and label both come from the first addMenuItem argument.
    EXPECT_EQ(items[0].name, "Echo");
    EXPECT_EQ(items[0].label, "Echo");
    EXPECT_EQ(items[0].parent, "mainWindowMenu");
    EXPECT_EQ(items[0].command, "standinEcho");
    EXPECT_EQ(items[0].params, "");

    EXPECT_TRUE(standin::runCommand("standinEcho"));
    // Arguments reach the command as separate strings: the quoted one keeps its space, and
    // $gMainWindow expands to HostMainWindow.
    EXPECT_TRUE(MGlobal::executeCommand("standinEcho \"a b\" $gMainWindow;"));
    EXPECT_EQ(infoLines(), std::vector<std::string>({"echo", "echo a b HostMainWindow"}));

    // Loading the same path twice fails and says why; the first load stays in place.
    EXPECT_FALSE(standin::loadPlugin(kPluginPath, &error));  // already loaded
    EXPECT_NE(error.find("already loaded"), std::string::npos);

    // Cleared so that takeProblems below sees only what the unload reports.
    standin::clearOutput();
    ASSERT_TRUE(standin::unloadPlugin(kPluginName));
    EXPECT_FALSE(standin::isPluginLoaded(kPluginName));
    EXPECT_FALSE(standin::hasCommand("standinEcho"));
    EXPECT_TRUE(standin::menuItems().empty());
    // The command's timers would call into the unloaded library: the host drops them and says so.
    const std::vector<std::string> warnings = takeProblems();
    // Two warnings, one for each timer added by the two runs of standinEcho.
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(standin::callbackCount(), 0u);
    // With the timers dropped, advancing the clock prints no tick.
    standin::advance(0.1);
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(standin::runCommand("standinEcho"), MStatus::kNotFound);
    EXPECT_EQ(takeProblems(), std::vector<std::string>({"Cannot find procedure \"standinEcho\"."}));
}

// MFnPlugin.h defines the version symbol in the plug-in unit that includes it; the host library,
// which includes it too, must not export one that would stand in for a plug-in's.
TEST_F(PluginLoadTest, ThePluginExportsItsOwnApiVersionAndTheHostNone) {
    ASSERT_TRUE(standin::loadPlugin(kPluginPath));
    // RTLD_NOLOAD returns the handle of the library already loaded without loading it again;
    // dlclose then drops only that extra reference.
    void* plugin = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    const void* version = dlsym(plugin, "MApiVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(static_cast<const char*>(version), "20180000");
    Dl_info where{};
    // dladdr names the file that holds the symbol, which shows it came from the plug-in and not
    // from the host.
    ASSERT_NE(dladdr(version, &where), 0);
    EXPECT_STREQ(where.dli_fname, kPluginPath);
    dlclose(plugin);

    Dl_info hostLibrary{};
    // The host library is found as the file that holds MGlobal::displayInfo.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&MGlobal::displayInfo), &hostLibrary), 0);
    void* host = dlopen(hostLibrary.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(dlsym(host, "MApiVersion"), nullptr);
    dlclose(host);
}

TEST_F(PluginLoadTest, InjectedRegistrationFailuresReachThePlugin) {
    struct Case {
        standin::Failure failure;
        bool loads;
        const char* error;
    };
    // Attach and register failures stop the load; a deregister failure lets the load succeed and
    // makes the first unload fail.
    const Case cases[] = {
        {standin::Failure::PluginAttach, false, "attach failed: (kFailure): Operation failed"},
        {standin::Failure::RegisterCommand, false, "register failed: (kFailure): Operation failed"},
        {standin::Failure::DeregisterCommand, true,
         "deregister failed: (kFailure): Operation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        standin::injectFailure(c.failure);
        EXPECT_EQ(static_cast<bool>(standin::loadPlugin(kPluginPath)), c.loads);
        if (c.loads) {
            EXPECT_FALSE(standin::unloadPlugin(kPluginName));
            EXPECT_TRUE(standin::isPluginLoaded(kPluginName));  // a failed unload keeps it
        }
        std::vector<std::string> problems = takeProblems();
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0], c.error);
        // Disarmed before the retry, so the second unload succeeds.
        standin::clearInjectedFailures();
        if (c.loads) {
            EXPECT_TRUE(standin::unloadPlugin(kPluginName));
        }
        // Neither a failed load nor the final unload leaves the command or the menu item behind.
        EXPECT_FALSE(standin::hasCommand("standinEcho"));
        EXPECT_TRUE(standin::menuItems().empty());
    }
}

TEST_F(PluginLoadTest, LibrariesThatAreNotPluginsAreRefused) {
    std::string error;
    // A file that does not exist fails in the loader.
    EXPECT_FALSE(standin::loadPlugin("/nonexistent/libnothing.so", &error));
    EXPECT_FALSE(error.empty());
    // A real library that has no initializePlugin is refused, and the error names the missing
    // entry point.
    EXPECT_FALSE(standin::loadPlugin("libm.so.6", &error));
    EXPECT_NE(error.find("initializePlugin"), std::string::npos);
    // Each refusal is also reported once as a problem.
    EXPECT_EQ(takeProblems().size(), 2u);
    EXPECT_EQ(standin::unloadPlugin("libnothing"), MStatus::kNotFound);
}

}  // namespace
