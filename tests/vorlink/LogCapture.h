#pragma once

// Routes the client's process-wide log channel into the test. Error lines fail the test unless
// the test said it expects them.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorlink/VorlinkLog.h"

class LogCapture {
  public:
    LogCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        Current() = this;
        SetVorlinkLogHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        SetVorlinkLogHandler(nullptr);
        std::lock_guard<std::mutex> lock(mutex());
        Current() = nullptr;
        if (!errorsExpected_) {
            for (const auto& line : lines_) {
                if (line.first == kVorlinkLogError && !Allowed(line.second)) {
                    ADD_FAILURE() << "unexpected error line: " << line.second;
                }
            }
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Re-registers the capture (a VorlinkInterface installs its own discarding handler).
    void Reinstall() { SetVorlinkLogHandler(&LogCapture::Handle); }

    void ExpectErrors() { errorsExpected_ = true; }
    // Error lines containing text are expected (for the rest of this capture).
    void AllowError(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        allowed_.push_back(text);
    }

    bool Contains(int level, const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto& line : lines_) {
            if (line.first == level && line.second.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    int Count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex());
        int count = 0;
        for (const auto& line : lines_) {
            count += line.second.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex());
        lines_.clear();
    }

    std::string Dump() const {
        std::lock_guard<std::mutex> lock(mutex());
        std::string all;
        for (const auto& line : lines_) {
            all += std::to_string(line.first) + " " + line.second + "\n";
        }
        return all;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& Current() {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Handle(int level, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        if (Current() != nullptr) {
            Current()->lines_.emplace_back(level, text);
        }
    }

    bool Allowed(const std::string& line) const {
        for (const std::string& text : allowed_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<int, std::string>> lines_;  // guarded by mutex()
    std::vector<std::string> allowed_;                // guarded by mutex()
    bool errorsExpected_ = false;
};
