#pragma once
// Fixture of the panel tests: a Mediator of the test's own (settings in a temporary folder) in a
// fresh stand-in host, the profile and install folders in that temporary folder, a scripted
// prompter, and the dialog built on demand. An error line in the host output, or a prompt the
// test did not script, fails the test.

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
    std::unique_ptr<Mediator> mediator_;
    QPointer<OrraDialog> dialog_;
    ScriptedPrompter prompter_;
    bool errorOutputExpected_ = false;
};

}  // namespace orra::ui_test
