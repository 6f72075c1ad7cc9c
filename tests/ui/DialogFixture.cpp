/*
 * Implements the panel test fixture and its free helpers: listing combo entries, picking an entry
 * as the operator would, counting info lines of the host output, and writing profile files. SetUp
 * prepares a fresh host, the test's folders and the scripted prompter before it builds the
 * Mediator. TearDown deletes the dialog before the Mediator, then checks that no scripted answer
 * and no unexpected error line is left. The Mediator's tracking factory reads fakeServer_ at each
 * call, so a fake server asked for after SetUp still serves later connections.
 */
#include "DialogFixture.h"

#include <QDir>

#include <cstring>

#include "controllers/ControllerProfile.h"
#include "mediator/FixedText.h"
#include "mediator/ShellFolders.h"
#include "vorlink/VorlinkInterface.h"

namespace orra::ui_test {

QStringList items(QComboBox* combo) {
    QStringList list;
    for (int k = 0; k < combo->count(); ++k) {
        list << combo->itemText(k);
    }
    return list;
}

void choose(QComboBox* combo, int index) {
    // setCurrentIndex alone does not emit activated, which Qt emits only on user interaction.
    // Emitting it here runs the slot tied to an operator's pick.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

int countOutput(const std::string& text) {
    int count = 0;
    // Counts matching lines, not occurrences: a line holding the text twice counts once.
    for (const std::string& line : infoLines()) {
        if (line.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> infoLines() {
    std::vector<std::string> lines;
    for (const standin::OutputLine& line : standin::outputLines()) {
        if (line.kind == standin::OutputKind::Info) {
            lines.push_back(line.text);
        }
    }
    return lines;
}

void DialogTest::SetUp() {
    // Both folders and the settings file live in this temporary folder, so every test starts from
    // empty folders.
    ASSERT_TRUE(dir_.isValid());
    standin::resetHost();
    standin::setOutputEcho(false);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(profilesDir())));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(installDir())));
    orra::mediator::copyText(profilesFolder, profilesDir());
    orra::mediator::copyText(installFolder, installDir());
    // Installed before the Mediator and dialog exist, so every prompt they raise is answered from
    // the script.
    orra::platform::setPrompter(&prompter_);
    mediator_ = std::make_unique<Mediator>(
        orra::platform::SettingsStore(dir_.filePath("MayaPlugin.conf").toStdString()),
        [this](int connectionType) -> std::unique_ptr<TrackingSource> {
            // fakeServer_ is read when a connection is made, not when the Mediator is built.
            if (fakeServer_) {
                return orra::testing::FakeTracking::factory(fakeServer_)(connectionType);
            }
            return std::make_unique<VorlinkInterface>(connectionType);
        });
}

void DialogTest::TearDown() {
    // QPointer is null once a test has deleted the dialog, and deleting null does nothing. The
    // dialog is built on the Mediator, so it goes first.
    delete dialog_.data();
    mediator_.reset();
    orra::platform::setPrompter(nullptr);
    EXPECT_TRUE(prompter_.answers.empty()) << "scripted answers left unused";
    if (!errorOutputExpected_) {
        for (const standin::OutputLine& line : standin::outputLines()) {
            EXPECT_NE(line.kind, standin::OutputKind::Error) << "unexpected error: " << line.text;
        }
    }
}

OrraDialog& DialogTest::dialog() {
    // After a test deletes the dialog, the QPointer reads null and the next call builds a fresh
    // one from the current Mediator values and font.
    if (dialog_.isNull()) {
        dialog_ = new OrraDialog(*mediator_);
    }
    return *dialog_;
}

orra::testing::FakeTracking& DialogTest::fakeServer() {
    if (!fakeServer_) {
        fakeServer_ = std::make_shared<orra::testing::FakeTracking>();
    }
    return *fakeServer_;
}

void DialogTest::connectToFakeServer() {
    // Creates fakeServer_ first, so the factory hands the connection to the fake.
    fakeServer();
    ASSERT_EQ(mediator_->connect("127.0.0.1", "127.0.0.1", 0), 0);
}

std::string DialogTest::profilesDir() const {
    // Paths end in "/", so callers append file names directly.
    return dir_.filePath("profiles").toStdString() + "/";
}

std::string DialogTest::installDir() const {
    return dir_.filePath("install").toStdString() + "/";
}

void DialogTest::writeProfile(const std::string& name, const std::vector<std::string>& maps) {
    ControllerProfile profile;
    for (const std::string& mapText : maps) {
        // For "Pro_0:2,1", colon is 5 and comma is 7, giving Name "Pro_0", axes 2 and buttons 1.
        const std::size_t colon = mapText.find(':');
        const std::size_t comma = mapText.find(',');
        ASSERT_NE(colon, std::string::npos);
        ASSERT_NE(comma, std::string::npos);
        OrraControllerMap map;
        map.Name = mapText.substr(0, colon);
        map.TypeName = map.Name;
        // The GUID's last characters are the map's index in the profile.
        map.GUID = "{00000000-0000-0000-0000-00000000000" +
                   std::to_string(profile.ControllerMaps.size()) + "}";
        const int axes = std::stoi(mapText.substr(colon + 1, comma - colon - 1));
        const int buttons = std::stoi(mapText.substr(comma + 1));
        for (int k = 0; k < axes + buttons; ++k) {
            OrraInputMap input;
            input.ID = k;
            input.Type = k < axes ? 0 : 1;
            input.Name =
                k < axes ? "Axis " + std::to_string(k) : "Button " + std::to_string(k - axes);
            input.ActionID = 1;
            input.Param = "1.0";
            // Inputs are numbered across axes and buttons: k = 2 is "Button 0", with dwType 0x4 |
            // (2 << 8) = 0x204.
            input.dwType = static_cast<uint32_t>((k < axes ? 0x2 : 0x4) | (k << 8));
            map.InputMaps.push_back(input);
        }
        profile.ControllerMaps.push_back(map);
    }
    ASSERT_EQ(profile.WriteProfile(profilesDir() + name + ".xml"), 0);
}

}  // namespace orra::ui_test
