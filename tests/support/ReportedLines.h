#pragma once

// One sink for the lines a component reports while a test runs (a log channel, a server's local
// report lines, the host's output). It keeps every line with the level its source gave it. Lines
// at or above the sink's strict level must be expected: the test states them beforehand
// (Expect) or takes them to check itself (TakeStrict); any other strict line fails the test when
// the sink is checked, at the latest when it goes.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orra::test {

class ReportedLines {
  public:
    // Lines of level strictFrom or above must be expected; lower levels are only kept.
    explicit ReportedLines(int strictFrom);
    // Checks (see Check).
    ~ReportedLines();
    ReportedLines(const ReportedLines&) = delete;
    ReportedLines& operator=(const ReportedLines&) = delete;

    // Keeps one line. Any thread.
    void Add(int level, const std::string& text);

    // Strict lines containing fragment are expected, from now until the sink goes.
    void Expect(const std::string& fragment);
    // Every strict line is expected: for a test that drives a source through many failures and
    // checks the lines it cares about itself.
    void ExpectAnyLine();

    // Fails the test once for each strict line so far that was not expected, and forgets those.
    void Check();
    // The strict lines so far, in order, removed from the sink: the test checks them itself.
    std::vector<std::string> TakeStrict();

    // Texts of the lines so far, in order: all of them, those containing fragment, or those of
    // one level.
    std::vector<std::string> All() const;
    std::vector<std::string> Containing(const std::string& fragment) const;
    std::vector<std::string> AtLevel(int level) const;
    bool Contains(int level, const std::string& fragment) const;
    int Count(const std::string& fragment) const;
    // Every line so far, "level text" a line, for a failure message.
    std::string Dump() const;
    // Forgets the lines so far (not what is expected).
    void Clear();

  private:
    bool ExpectedLocked(const std::string& text) const;

    const int strictFrom_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;  // guarded by mutex_
    std::vector<std::string> expected_;               // guarded by mutex_
    bool anyLineExpected_ = false;                    // guarded by mutex_
};

// A process-wide report channel that takes one plain handler, void (*)(int level, const char*),
// through Install, routed into a sink: while a RoutedLines lives, the channel's lines go to it
// (to the newest, when several live). Install(nullptr) is called when it goes.
template <auto Install, int StrictFrom>
class RoutedLines : public ReportedLines {
  public:
    RoutedLines() : ReportedLines(StrictFrom) {
        std::lock_guard<std::mutex> lock(routeMutex_);
        current_ = this;
        Install(&RoutedLines::Handle);
    }
    ~RoutedLines() {
        Install(nullptr);
        std::lock_guard<std::mutex> lock(routeMutex_);
        if (current_ == this) {
            current_ = nullptr;
        }
    }

  private:
    static void Handle(int level, const char* text) {
        std::lock_guard<std::mutex> lock(routeMutex_);
        if (current_ != nullptr) {
            current_->Add(level, text != nullptr ? text : "");
        }
    }

    static inline std::mutex routeMutex_;
    static inline RoutedLines* current_ = nullptr;  // guarded by routeMutex_
};

}  // namespace orra::test
