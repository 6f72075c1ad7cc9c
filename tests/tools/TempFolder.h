/*
 * Gives each test its own scratch folder under the system temp directory, named from the process
 * id and the running test's suite and name. The folder is emptied on creation and removed on
 * destruction, and whole-file read and write helpers work on the files the tools produce there.
 */
#pragma once

// A temporary folder for one test, removed with it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
  public:
    TempFolder() {
        // Must be constructed inside a running test, since the test info is read from it.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            // Any character but a letter or digit becomes '-', so "Suite" and "A_b" give
            // "Suite-A-b".
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("orra-tools-" + std::to_string(::getpid()) + "-" + name);
        // Clears whatever an earlier run with the same pid and test left behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadText(const std::string& path) {
    // Binary mode returns the bytes, line endings included, exactly as the tools wrote them.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}
