#pragma once

#include <string>

namespace orra::platform {

enum class PromptIcon { None, Information, Warning, Critical, Question };

enum PromptButton : unsigned {
    NoButton = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Retry = 1u << 4
};

struct PromptRequest {
    std::string title;
    std::string text;
    unsigned buttons = Ok;  // PromptButton values or'ed together
    PromptButton defaultButton = NoButton;
    PromptIcon icon = PromptIcon::None;
};

// Answers prompts instead of the message box (tests, the headless demo).
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual PromptButton ask(const PromptRequest&) = 0;
};

// Shows a modal QMessageBox with no parent unless a prompter is installed, and returns the button
// pressed. NoButton when the box was closed without one of the offered buttons, or when the process
// has no QApplication to show a box with. Main thread only.
PromptButton prompt(const PromptRequest& request);

// Tests install scripted answers (not owned; nullptr restores the message box). Main thread only.
void setPrompter(Prompter* prompter);

}  // namespace orra::platform
