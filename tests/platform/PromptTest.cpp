/*
 * Checks how prompt() picks who answers a PromptRequest: an installed Prompter, nothing when no Qt
 * application exists, or a real QMessageBox driven offscreen. Each test that installs a prompter
 * sets it back to nullptr, so the next test reaches the message-box path.
 */
#include "platform/Prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace orra::platform {
namespace {

// Gives one fixed answer to every prompt and records each request, so a test checks both the
// returned button and what prompt() passed on.
class ScriptedPrompter : public Prompter {
  public:
    PromptButton ask(const PromptRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    PromptButton answer = Retry;
    std::vector<PromptRequest> asked;
};

TEST(PromptTest, InstalledPrompterAnswersInsteadOfTheMessageBox) {
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    PromptRequest request;
    request.title = "LumisOrra";
    request.text = "Update Profile?";
    request.buttons = Yes | No;
    request.defaultButton = Yes;
    request.icon = PromptIcon::Question;
    EXPECT_EQ(prompt(request), Retry);
    // Reset before the ASSERTs below, which would return early and leave this stack object
    // installed for later tests.
    setPrompter(nullptr);

    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "Update Profile?");
    EXPECT_EQ(prompter.asked[0].buttons, unsigned{Yes | No});
}

TEST(PromptTest, WithoutAnApplicationNothingIsShownAndNoButtonIsReturned) {
    // Holds because the other tests here build their QApplication on the stack and destroy it when
    // they end.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(prompt(PromptRequest{"t", "no display here", Ok, Ok, PromptIcon::Critical}),
              NoButton);
}

// The real box, offscreen: check what it shows and that the pressed button comes back as ours.
TEST(PromptTest, MessageBoxShowsTheRequestAndReportsThePressedButton) {
    int argc = 1;
    char name[] = "tests_platform";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    struct Case {
        unsigned buttons;
        PromptButton defaultButton;
        PromptIcon icon;
        QMessageBox::Icon qtIcon;
    };
    const Case cases[] = {
        {Retry | Cancel, Retry, PromptIcon::Warning, QMessageBox::Warning},
        {Ok, Ok, PromptIcon::Critical, QMessageBox::Critical},
        {Yes | No, No, PromptIcon::Question, QMessageBox::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultButton);
        bool seen = false;
        // Queued with zero delay, this runs once prompt() has entered the box's modal loop, so it
        // finds the box as the active modal widget and ends the loop by clicking the default
        // button.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->text(), "the text");
            EXPECT_EQ(box->windowTitle(), "the title");
            EXPECT_EQ(box->icon(), c.qtIcon);
            // buttons is a flag set; popcount counts its flags, e.g. Retry | Cancel gives 2.
            EXPECT_EQ(box->buttons().size(), __builtin_popcount(c.buttons));
            ASSERT_NE(box->defaultButton(), nullptr);
            box->defaultButton()->click();
        });
        EXPECT_EQ(
            prompt(PromptRequest{"the title", "the text", c.buttons, c.defaultButton, c.icon}),
            c.defaultButton);
        // Stays false if the box never appeared, since only the callback sets it.
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace orra::platform
