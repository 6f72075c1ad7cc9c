#include "support/ReportedLines.h"

#include <gtest/gtest.h>

namespace orra::test {

ReportedLines::ReportedLines(int strictFrom) : strictFrom_(strictFrom) {}

ReportedLines::~ReportedLines() {
    Check();
}

void ReportedLines::Add(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(level, text);
}

void ReportedLines::Expect(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_.push_back(fragment);
}

void ReportedLines::ExpectAnyLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    anyLineExpected_ = true;
}

void ReportedLines::Check() {
    std::vector<std::string> unexpected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int, std::string>> kept;
        for (auto& line : lines_) {
            if (line.first >= strictFrom_ && !ExpectedLocked(line.second)) {
                unexpected.push_back(std::move(line.second));
            } else {
                kept.push_back(std::move(line));
            }
        }
        lines_ = std::move(kept);
    }
    for (const std::string& text : unexpected) {
        ADD_FAILURE() << "unexpected line: " << text;
    }
}

std::vector<std::string> ReportedLines::TakeStrict() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    std::vector<std::pair<int, std::string>> kept;
    for (auto& line : lines_) {
        if (line.first >= strictFrom_) {
            taken.push_back(std::move(line.second));
        } else {
            kept.push_back(std::move(line));
        }
    }
    lines_ = std::move(kept);
    return taken;
}

std::vector<std::string> ReportedLines::All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) {
        texts.push_back(line.second);
    }
    return texts;
}

std::vector<std::string> ReportedLines::Containing(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) {
        if (line.second.find(fragment) != std::string::npos) {
            texts.push_back(line.second);
        }
    }
    return texts;
}

std::vector<std::string> ReportedLines::AtLevel(int level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) {
        if (line.first == level) {
            texts.push_back(line.second);
        }
    }
    return texts;
}

bool ReportedLines::Contains(int level, const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
        if (line.first == level && line.second.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int ReportedLines::Count(const std::string& fragment) const {
    return static_cast<int>(Containing(fragment).size());
}

std::string ReportedLines::Dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& line : lines_) {
        all += std::to_string(line.first) + " " + line.second + "\n";
    }
    return all;
}

void ReportedLines::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

bool ReportedLines::ExpectedLocked(const std::string& text) const {
    if (anyLineExpected_) {
        return true;
    }
    for (const std::string& fragment : expected_) {
        if (text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace orra::test
