#include <maya/MGlobal.h>

#include <standin/HostRuntime.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "VirtualControllers.h"
#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/EvdevJoystickSource.h"
#include "mediator/Mediator.h"
#include "mediator/ShellFolders.h"
#include "platform/Prompt.h"
#include "platform/ScriptedPrompter.h"
#include "plugin/PluginState.h"
#include "ui/OrraDialog.h"

// The command runs on the plug-in's own Mediator (this program links the plug-in library), with
// the install and data folders pointed at a temporary folder and scripted message boxes.
namespace {

const char kPluginPath[] = ORRA_PLUGIN_PATH;
const char kPluginName[] = "LumisOrrax64";

using orra::platform::testing::ScriptedPrompter;

int dockScripts() {
    int count = 0;
    for (const standin::ScriptRecord& record : standin::scripts()) {
        if (record.text.find("dockControl") != std::string::npos) {
            EXPECT_FALSE(record.displayEnabled);
            EXPECT_FALSE(record.undoEnabled);
            ++count;
        }
    }
    return count;
}

class LaunchCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        standin::resetHost();
        standin::setOutputEcho(false);
        install_ = dir_.filePath("install").toStdString();
        data_ = dir_.filePath("data").toStdString();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(install_)));
        setenv("LUMIS_ORRA_INSTALL_DIR", install_.c_str(), 1);
        setenv("LUMIS_ORRA_DATA_DIR", data_.c_str(), 1);
        orra::platform::setPrompter(&prompter_);
        ASSERT_TRUE(standin::loadPlugin(kPluginPath));
        Mediator& m = Mediator::instance();
        m.settings().setProfileName("Not Specified");
        useControllers("");
    }
    void TearDown() override {
        delete orra::plugin::orraDialog.data();
        if (standin::isPluginLoaded(kPluginName)) {
            EXPECT_TRUE(standin::unloadPlugin(kPluginName));
        }
        orra::platform::setPrompter(nullptr);
        EXPECT_TRUE(prompter_.answers.empty()) << "scripted answers left unused";
        for (const standin::OutputLine& line : standin::outputLines()) {
            EXPECT_NE(line.kind, standin::OutputKind::Error) << line.text;
        }
        restoreControllers();
        app_.reset();
    }

    // The plug-in's controller set finds these virtual devices at its next enumeration.
    static void useControllers(const std::string& text) {
        const orra::controllers::testing::VirtualControllers controllers(text);
        const auto lock = Mediator::instance().controllers().lockProfile();
        controllers.installIn(*Mediator::instance().controllers().controllerSet());
    }
    // Puts the plug-in's controller set back as the plug-in made it, for the next test: no
    // devices, the real ones found at the next enumeration, Pro ids from the settings.
    static void restoreControllers() {
        const auto lock = Mediator::instance().controllers().lockProfile();
        ControllerSet& set = *Mediator::instance().controllers().controllerSet();
        set.ReleaseControllers();
        set.SetSourceFactory([] { return orra::controllers::makeEvdevJoystickSource(); });
        set.SetProControllerIds(std::nullopt);
    }
    void withWidgets() {
        static int argc = 1;
        static char name[] = "tests_plugin";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    std::string profiles() const { return data_ + "/Halcyra/Maya Plugin/Profiles/"; }

    QTemporaryDir dir_;
    std::string install_, data_;
    ScriptedPrompter prompter_;
    std::unique_ptr<QApplication> app_;
};

TEST_F(LaunchCommandTest, MissingInstallFolderFailsAfterTellingTheOperator) {
    const std::string missing = install_ + "/gone/";
    setenv("LUMIS_ORRA_INSTALL_DIR", missing.c_str(), 1);
    prompter_.answers = {orra::platform::Ok};
    EXPECT_FALSE(standin::runCommand("LumisOrra"));
    ASSERT_EQ(prompter_.asked.size(), 1u);
    EXPECT_EQ(prompter_.asked[0].text, "Error finding/creating Lumis Orra : Maya install folder (" +
                                           missing + ").  Please re-install.");
    EXPECT_EQ(prompter_.asked[0].icon, orra::platform::PromptIcon::Critical);
    EXPECT_EQ(standin::callbackCount(), 0u);
    EXPECT_TRUE(orra::plugin::orraDialog.isNull());
}

TEST_F(LaunchCommandTest, LaunchAsksForControllersLoadsTheDefaultDocksAndRegistersCallbacks) {
    withWidgets();
    prompter_.answers = {orra::platform::Retry, orra::platform::Cancel};
    ASSERT_TRUE(standin::runCommand("LumisOrra"));

    EXPECT_STREQ(installFolder, (install_ + "/").c_str());
    EXPECT_STREQ(profilesFolder, profiles().c_str());
    ASSERT_EQ(prompter_.asked.size(), 2u);
    EXPECT_EQ(prompter_.asked[1].text,
              "Unable to detect any USB controllers.  Connect a Orra or USB controller, or "
              "continue without.");
    // No controllers and no persisted name: "OrraMiniDefault" has no file, so the default is made
    // at once, and a first start shows no load error.
    EXPECT_EQ(Mediator::instance().settings().profileName(), "OrraDefault");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(profiles() + "OrraDefault.xml")));
    for (const standin::OutputLine& line : standin::outputLines()) {
        EXPECT_EQ(line.text.find("loading file"), std::string::npos) << line.text;
    }

    ASSERT_FALSE(orra::plugin::orraDialog.isNull());
    EXPECT_EQ(orra::plugin::orraDialog->objectName(), "OrraDialog");
    EXPECT_TRUE(orra::plugin::orraDialog->isVisible());
    EXPECT_EQ(dockScripts(), 1);
    const std::vector<standin::DockRecord> docked = standin::dockedControls();
    ASSERT_EQ(docked.size(), 1u);
    EXPECT_EQ(docked[0].control, "OrraDialog");
    // The lists were refreshed: the scene's cameras are offered.
    auto* cameras = orra::plugin::orraDialog->findChild<QComboBox*>("mayaCameraCombo");
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->count(), 5);
    auto* profilesCombo = orra::plugin::orraDialog->findChild<QComboBox*>("profileCombo");
    EXPECT_EQ(profilesCombo->currentText(), "OrraDefault");

    EXPECT_EQ(standin::timerCallbackCount(), 1u);
    EXPECT_EQ(standin::eventCallbackCount("timeChanged"), 1u);
}

TEST_F(LaunchCommandTest, PersistedProfileIsLoadedWhateverIsAttached) {
    useControllers("device Pro\nids 0x1234 0x0001\naxes X\n");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(profiles())));
    ControllerProfile empty;
    ASSERT_EQ(empty.WriteProfile(profiles() + "Mine.xml"), 0);
    Mediator::instance().settings().setProfileName("Mine");
    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    EXPECT_TRUE(prompter_.asked.empty());
    EXPECT_EQ(Mediator::instance().settings().profileName(), "Mine");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(profiles() + "OrraDefault.xml")));
}

// A second run reuses the panel and its dock and adds no callbacks: a second pair would poll the
// controllers and apply every stick move twice per tick.
TEST_F(LaunchCommandTest, RunningAgainReusesThePanelItsDockAndTheCallbacks) {
    withWidgets();
    useControllers("device Pad\naxes X Y\nbuttons 2\n");
    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    QPointer<QWidget> first = orra::plugin::orraDialog;
    ASSERT_FALSE(first.isNull());

    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    EXPECT_EQ(orra::plugin::orraDialog.data(), first.data());
    EXPECT_EQ(dockScripts(), 1);
    EXPECT_EQ(standin::timerCallbackCount(), 1u);
    EXPECT_EQ(standin::eventCallbackCount("timeChanged"), 1u);

    // A panel the operator closed is built and docked again.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    EXPECT_FALSE(orra::plugin::orraDialog.isNull());
    EXPECT_EQ(dockScripts(), 2);
    EXPECT_EQ(standin::timerCallbackCount(), 1u);
}

// A second run reads the profile again from its file: the reused panel shows what the file holds,
// not the unsaved edits of the profile it replaced.
TEST_F(LaunchCommandTest, RunningAgainShowsTheReloadedProfileInTheControllerTab) {
    withWidgets();
    useControllers("device Pad\naxes X Y\nbuttons 2\n");
    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    ASSERT_FALSE(orra::plugin::orraDialog.isNull());
    // The controller tab's tables (the Takes tab has a table of its own).
    auto controllerTables = [] {
        return orra::plugin::orraDialog->findChild<QWidget*>("tabController")
            ->findChildren<QTableWidget*>();
    };
    auto firstTable = [&] {
        const QList<QTableWidget*> tables = controllerTables();
        return tables.isEmpty() ? nullptr : tables.front();
    };
    QTableWidget* table = firstTable();
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table->rowCount(), 0);
    const QString saved = table->item(0, 2)->text();
    ASSERT_NE(saved, "9.75");

    // The operator edits a parameter in place, as the table's editor does, and does not save.
    const QModelIndex param = table->model()->index(0, 2);
    QAbstractItemDelegate* delegate = table->itemDelegate();
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(table->viewport(), QStyleOptionViewItem(), param));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("9.75"));
    delegate->setModelData(edit, table->model(), param);
    // Closed as the view closes it; the table it belongs to is rebuilt below.
    editor.reset();
    Mediator& m = Mediator::instance();
    {
        const auto lock = m.controllers().lockProfile();
        ASSERT_NE(m.controllers().inputAt(0, 0), nullptr);
        ASSERT_EQ(m.controllers().inputAt(0, 0)->Param, "9.75");
    }

    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    std::string reloaded;
    {
        const auto lock = m.controllers().lockProfile();
        ASSERT_NE(m.controllers().inputAt(0, 0), nullptr);
        reloaded = m.controllers().inputAt(0, 0)->Param;
    }
    EXPECT_EQ(QString::fromStdString(reloaded), saved);
    table = firstTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(0, 2)->text(), saved);
    EXPECT_EQ(controllerTables().size(), 1);
}

TEST_F(LaunchCommandTest, WithoutADisplayTheRestStillRuns) {
    useControllers("device Pad\naxes X\n");
    ASSERT_TRUE(standin::runCommand("LumisOrra"));
    EXPECT_TRUE(orra::plugin::orraDialog.isNull());
    EXPECT_EQ(dockScripts(), 0);
    EXPECT_EQ(standin::timerCallbackCount(), 1u);
}

}  // namespace
