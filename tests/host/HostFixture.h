#pragma once

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ReportedLines.h"

// Starts every test from a fresh host and fails it on warning or error lines it did not expect or
// take.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::setOutputEcho(false);
        standin::resetHost();
    }

    void TearDown() override {
        collectOutput();
        lines.Check();
    }

    // The warning and error lines so far, taken from the sink: the test checks them itself. The
    // host's output is cleared, its info lines with them.
    std::vector<std::string> takeProblems() {
        collectOutput();
        return lines.TakeStrict();
    }

    // The info lines since the output was last taken or cleared.
    static std::vector<std::string> infoLines() {
        std::vector<std::string> texts;
        for (const standin::OutputLine& line : standin::outputLines()) {
            if (line.kind == standin::OutputKind::Info) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    // The host's output lines by kind; warnings and errors must be expected (lines.Expect) or
    // taken.
    orra::test::ReportedLines lines{static_cast<int>(standin::OutputKind::Warning)};

  private:
    // Moves the host's output so far into the sink.
    void collectOutput() {
        for (const standin::OutputLine& line : standin::outputLines()) {
            lines.Add(static_cast<int>(line.kind), line.text);
        }
        standin::clearOutput();
    }
};
