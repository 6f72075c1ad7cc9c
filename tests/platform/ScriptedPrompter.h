#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/Prompt.h"

namespace orra::platform::testing {

// Answers prompts from a script, in order, and records what was asked. A prompt the script does
// not answer fails the test and is cancelled.
class ScriptedPrompter : public Prompter {
  public:
    PromptButton ask(const PromptRequest& request) override {
        asked.push_back(request);
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted prompt: " << request.text;
            return Cancel;
        }
        const PromptButton answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<PromptButton> answers;
    std::vector<PromptRequest> asked;
};

}  // namespace orra::platform::testing
