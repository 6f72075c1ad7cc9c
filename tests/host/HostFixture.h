#pragma once

#include <standin/HostRuntime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Starts every test from a fresh host and fails it on warning or error lines it did not take.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::setOutputEcho(false);
        standin::resetHost();
    }

    void TearDown() override {
        for (const std::string& line : takeProblems()) {
            ADD_FAILURE() << "unexpected warning or error line: " << line;
        }
    }

    // The warning and error lines so far, removed from the output.
    static std::vector<std::string> takeProblems() {
        std::vector<std::string> problems;
        for (const standin::OutputLine& line : standin::outputLines()) {
            if (line.kind != standin::OutputKind::Info) {
                problems.push_back(line.text);
            }
        }
        standin::clearOutput();
        return problems;
    }

    static std::vector<std::string> infoLines() {
        std::vector<std::string> lines;
        for (const standin::OutputLine& line : standin::outputLines()) {
            if (line.kind == standin::OutputKind::Info) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }
};
