#pragma once
// Fixture of the panel tests: a Mediator of the test's own (settings in a temporary folder) in a
// fresh stand-in host, the profile and install folders in that temporary folder, a scripted
// prompter, and the dialog built on demand. The Mediator connects to a real tracking server, or
// to a fake one once the test asks for it. An error line in the host output, or a prompt the test
// did not script, fails the test.

#include <standin/HostRuntime.h>

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/FakeTrackingSource.h"
#include "mediator/Mediator.h"
#include "platform/Prompt.h"
#include "platform/ScriptedPrompter.h"
#include "ui/OrraDialog.h"

namespace orra::ui_test {

using orra::platform::testing::ScriptedPrompter;

// A combo's entries, in order.
QStringList items(QComboBox* combo);
// The operator picks entry index of a combo (activated runs the slot).
void choose(QComboBox* combo, int index);

// Info lines of the host output containing text.
int countOutput(const std::string& text);
// Info lines of the host output, in order.
std::vector<std::string> infoLines();

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Mediator& mediator() { return *mediator_; }
    // Built on first use, so a test can set Mediator values first.
    OrraDialog& dialog();
    // The dialog's widget of that object name; fails the test when there is none.
    template <typename T>
    T* widget(const char* name) {
        T* found = dialog().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The server the Mediator connects to from now on: a fake one answering as fakeServer() says,
    // without a network.
    orra::testing::FakeTracking& fakeServer();
    // Connects the Mediator to the fake server (as the panel's Connect would, without the
    // panel), so the session can go live.
    void connectToFakeServer();

    void expectErrorOutput() { errorOutputExpected_ = true; }
    ScriptedPrompter& prompter() { return prompter_; }

    // Folders of this test (ending in "/").
    std::string profilesDir() const;
    std::string installDir() const;
    // Writes a profile file with the given maps ("Name:axes,buttons" each) into the profiles
    // folder; every axis gets Pan Right/Left, every button Play, Param "1.0".
    void writeProfile(const std::string& name, const std::vector<std::string>& maps);

  private:
    QTemporaryDir dir_;
    std::shared_ptr<orra::testing::FakeTracking> fakeServer_;  // null: the real client
    std::unique_ptr<Mediator> mediator_;
    QPointer<OrraDialog> dialog_;
    ScriptedPrompter prompter_;
    bool errorOutputExpected_ = false;
};

}  // namespace orra::ui_test
