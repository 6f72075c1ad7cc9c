/*
 * Tests the plug-in under the standin host: its exported symbols, the command and menu item it
 * registers, the dialog and host callbacks it cleans up on unload, the error text for each
 * injected registration failure, and host work queued from another thread. SetUp resets the host
 * and silences echo so output can be read back through outputLines; TearDown clears injected
 * failures, unloads the plug-in if still loaded and clears orraDialog, so a failing test leaves
 * nothing for the next.
 */
#include "mediator/Mediator.h"
#include "plugin/HostCallbacks.h"
#include "plugin/PluginState.h"

#include <maya/MAnimControl.h>
#include <maya/MEventMessage.h>
#include <maya/MStatus.h>
#include <maya/MTimerMessage.h>

#include <standin/HostRuntime.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// This program links the plug-in library too (as the demo does), so the library the host
// dlopen()s is the one already mapped here and its module state can be inspected directly.
namespace {

const char kPluginPath[] = ORRA_PLUGIN_PATH;
const char kPluginName[] = "LumisOrrax64";

// Any line whose kind is not Info counts, so a test expecting none fails on them all.
std::vector<std::string> errorLines() {
    std::vector<std::string> errors;
    for (const auto& line : standin::outputLines()) {
        if (line.kind != standin::OutputKind::Info) {
            errors.push_back(line.text);
        }
    }
    return errors;
}

// Matches by label only, wherever the item is parented.
bool hasOrraMenuItem() {
    const auto items = standin::menuItems();
    return std::any_of(items.begin(), items.end(),
                       [](const standin::MenuItem& item) { return item.label == "LumisOrra"; });
}

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::resetHost();
        standin::setOutputEcho(false);
    }
    void TearDown() override {
        standin::clearInjectedFailures();
        if (standin::isPluginLoaded(kPluginName)) {
            EXPECT_TRUE(standin::unloadPlugin(kPluginName));
        }
        orra::plugin::orraDialog = nullptr;
    }
};

TEST_F(PluginTest, ExportsEntryPointsApiVersionAndTheOneMediator) {
    // RTLD_NOLOAD gives a handle only to a library already mapped, true here because this program
    // links it; nothing new is loaded.
    void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "initializePlugin"), nullptr);
    EXPECT_NE(dlsym(handle, "uninitializePlugin"), nullptr);
    const auto* version = static_cast<const char*>(dlsym(handle, "MApiVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, "20180000");
    // The plug-in's own, defined once by the host's plug-in header, not one of the host's.
    Dl_info where{};
    // dladdr names the file whose mapping holds the address, showing the version string lives in
    // the plug-in library.
    ASSERT_NE(dladdr(version, &where), 0);
    EXPECT_STREQ(where.dli_fname, kPluginPath);

    // The module-level Mediator exists once: this program reaches the plug-in's own.
    void* pluginInstance = dlsym(handle, "_ZN8Mediator8instanceEv");
    ASSERT_NE(pluginInstance, nullptr);
    // The mangled name is Mediator::instance(); the same address as this program's means both
    // reach one Mediator and its state.
    EXPECT_EQ(pluginInstance, reinterpret_cast<void*>(&Mediator::instance));
    // Drops only the reference the NOLOAD open added; the linked library stays mapped.
    dlclose(handle);
}

TEST_F(PluginTest, LoadRegistersCommandAndMenuItemAndUnloadRemovesBoth) {
    std::string error;
    ASSERT_TRUE(standin::loadPlugin(kPluginPath, &error)) << error;
    EXPECT_TRUE(standin::hasCommand("LumisOrra"));
    const auto items = standin::menuItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "LumisOrra");
    EXPECT_EQ(items[0].parent, "mainWindowMenu");
    EXPECT_EQ(items[0].command, "LumisOrra");
    EXPECT_EQ(items[0].params, "");

    ASSERT_TRUE(standin::unloadPlugin(kPluginName));
    EXPECT_FALSE(standin::hasCommand("LumisOrra"));
    EXPECT_FALSE(hasOrraMenuItem());
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(PluginTest, UnloadDeletesAnOpenDialogAndToleratesOneTheUserClosed) {
    int argc = 1;
    char name[] = "tests_plugin";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    for (bool closedByUser : {false, true}) {
        SCOPED_TRACE(closedByUser ? "closed by the user" : "still open");
        ASSERT_TRUE(standin::loadPlugin(kPluginPath));
        // QPointer turns null once the widget is deleted, so it shows whether unload deleted the
        // dialog.
        QPointer<QWidget> watch = new QWidget();
        orra::plugin::orraDialog = watch.data();
        if (closedByUser) {
            // Deleting plays the user closing it; orraDialog is a guarded pointer and goes null,
            // which unload must cope with.
            delete watch.data();
            EXPECT_TRUE(orra::plugin::orraDialog.isNull());
        }
        ASSERT_TRUE(standin::unloadPlugin(kPluginName));
        EXPECT_TRUE(watch.isNull());
        EXPECT_TRUE(orra::plugin::orraDialog.isNull());
    }
}

// Counts its calls in the int passed as client data.
void countCall(float, float, void* clientData) {
    ++*static_cast<int*>(clientData);
}

TEST_F(PluginTest, UnloadRemovesTheHostCallbacksItRegistered) {
    ASSERT_TRUE(standin::loadPlugin(kPluginPath));
    int calls = 0;
    MStatus status;
    // Registered here rather than by the plug-in, yet listed in hostCallbackIds, so unload must
    // remove every id in that list.
    for (int i = 0; i < 2; ++i) {
        const MCallbackId id = MTimerMessage::addTimerCallback(0.005f, countCall, &calls, &status);
        ASSERT_TRUE(status);
        orra::plugin::hostCallbackIds.push_back(id);
    }
    // 0.006 seconds passes one 0.005 period, so each of the two callbacks fires once and calls
    // becomes 2.
    standin::advance(0.006);
    EXPECT_EQ(calls, 2);

    ASSERT_TRUE(standin::unloadPlugin(kPluginName));
    EXPECT_EQ(standin::callbackCount(), 0u);
    EXPECT_TRUE(orra::plugin::hostCallbackIds.empty());
    EXPECT_TRUE(errorLines().empty());  // the host had nothing left to drop
    // Advancing well past more periods shows no callback fires after unload.
    standin::advance(0.1);
    EXPECT_EQ(calls, 2);
}

TEST_F(PluginTest, RegistrationFailuresShowTheirTextsAndReturnTheFailingStatus) {
    // The host's text for kFailure; each expected error line ends with it.
    const std::string reason = MStatus(MStatus::kFailure).errorString().asChar();
    struct Case {
        const char* name;
        standin::Failure failure;
        bool duringUnload;
        std::string expectedError;
        bool commandAfter, menuItemAfter;
    };
    // duringUnload chooses between failing the load and failing an unload after a good load; the
    // last two fields say what must stay registered. A failed attach on unload keeps both, while a
    // failed command deregistration still drops the menu item.
    const Case cases[] = {
        {"attach on load", standin::Failure::PluginAttach, false,
         "Orra Maya - could not initialize plugin: " + reason, false, false},
        {"command registration", standin::Failure::RegisterCommand, false,
         "Orra Maya - could not register 'LumisOrra' command: " + reason, false, false},
        {"attach on unload", standin::Failure::PluginAttach, true,
         "OrraMayaCmd - could not uninitialize plugin: " + reason, true, true},
        {"command deregistration", standin::Failure::DeregisterCommand, true,
         "Orra Maya - could not deregister 'LumisOrra' command: " + reason, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case because SetUp runs only once for the whole loop.
        standin::resetHost();
        if (c.duringUnload) {
            ASSERT_TRUE(standin::loadPlugin(kPluginPath));
        }
        // Injected after any setup load, so only the load or unload under test meets the failure.
        standin::injectFailure(c.failure);
        const MStatus status =
            c.duringUnload ? standin::unloadPlugin(kPluginName) : standin::loadPlugin(kPluginPath);
        EXPECT_FALSE(status);
        const auto errors = errorLines();
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.expectedError), errors.end())
            << (errors.empty() ? std::string("no error line") : errors.front());
        EXPECT_EQ(standin::hasCommand("LumisOrra"), c.commandAfter);
        EXPECT_EQ(hasOrraMenuItem(), c.menuItemAfter);

        // Leave nothing behind for the next case.
        standin::clearInjectedFailures();
        if (standin::isPluginLoaded(kPluginName)) {
            ASSERT_TRUE(standin::unloadPlugin(kPluginName));
        }
    }
}

// Host operations that controller actions queue on another thread wait for the next host
// callback, which runs them on the main thread even while the callbacks otherwise stand idle for
// the device channels.
TEST_F(PluginTest, EitherHostCallbackRunsHostWorkQueuedOnAnotherThread) {
    Mediator& m = Mediator::instance();
    // Turns on the mode in which the callbacks otherwise stand idle; it is turned off at the end
    // so later tests do not inherit it.
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(true));
    MStatus status;
    // TimerCB and EventCB are registered directly, without loading the plug-in, so these two are
    // the only callbacks that can run the queue.
    const MCallbackId timer = MTimerMessage::addTimerCallback(0.005f, TimerCB, nullptr, &status);
    ASSERT_TRUE(status);
    const MCallbackId event =
        MEventMessage::addEventCallback("timeChanged", EventCB, nullptr, &status);
    ASSERT_TRUE(status);
    std::vector<std::string> ran;
    for (const char* by : {"timer", "event"}) {
        SCOPED_TRACE(by);
        // The worker only posts; the queued work runs later on the main thread inside whichever
        // callback fires next.
        std::thread worker([&] {
            m.controllers().hostWork().post([&ran, by] {
                ran.push_back(by);
                (void)MAnimControl::playForward();
            });
            Mediator::log("[Mediator] queued for the %s", by);
        });
        worker.join();
        // Before its trigger a round has run nothing new: 0 entries in the timer round, 1
        // ("timer") in the event round.
        EXPECT_EQ(ran.size(), by[0] == 't' ? 0u : 1u);
        if (by[0] == 't') {
            // One 0.005 period passes, firing TimerCB once.
            standin::advance(0.005);
        } else {
            // Changing the current time raises timeChanged, which calls EventCB.
            ASSERT_TRUE(MAnimControl::setCurrentTime(MTime(5.0)));
        }
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"timer", "event"}));
    const auto lines = standin::outputLines();
    // Log lines written from the worker thread reach host output, one per round.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const standin::OutputLine& line) {
                                return line.text.rfind("[Mediator] queued for the ", 0) == 0;
                            }),
              2);
    EXPECT_TRUE(errorLines().empty());
    EXPECT_TRUE(MMessage::removeCallback(timer));
    EXPECT_TRUE(MMessage::removeCallback(event));
    ASSERT_TRUE(m.liveMode().setUseMocapChannels(false));
    // The queued work started playback with playForward; stopping it leaves later tests with
    // playback stopped.
    MAnimControl::stop();
}

}  // namespace
