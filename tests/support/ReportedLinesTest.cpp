// The strict sink itself: a sink that let an unexpected line through would quietly weaken every
// suite that relies on it.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/ReportedLines.h"

namespace {

using orra::test::ReportedLines;

// The sink is given kError as its threshold in these tests: kInfo lines fall below it and pass
// unchecked, while kError and anything above it are strict.
constexpr int kInfo = 1;
constexpr int kError = 3;

TEST(ReportedLinesTest, AnUnexpectedStrictLineFailsWhenTheSinkGoes) {
    // The failure comes only when the sink is destroyed at the end of the inner block. The info
    // line is below the threshold, and the port-7 line contains the expected text, so only the
    // kError + 1 line is reported.
    EXPECT_NONFATAL_FAILURE(
        {
            ReportedLines lines(kError);
            lines.Add(kInfo, "just saying");
            lines.Expect("known trouble");
            lines.Add(kError, "known trouble on port 7");
            lines.Add(kError + 1, "the disk is on fire");
        },
        "unexpected line: the disk is on fire");
}

TEST(ReportedLinesTest, ExpectedTakenAndLowerLinesPass) {
    ReportedLines lines(kError);
    lines.Add(kInfo, "info");
    lines.Expect("expected");
    lines.Add(kError, "an expected error");
    lines.Add(kError, "taken");
    // TakeStrict hands back the strict lines in order and removes them, so All then holds only the
    // info line, and the later Check and Count no longer see the taken ones.
    EXPECT_EQ(lines.TakeStrict(), (std::vector<std::string>{"an expected error", "taken"}));
    EXPECT_EQ(lines.All(), std::vector<std::string>{"info"});
    lines.Add(kError, "another expected one");
    lines.Check();
    EXPECT_EQ(lines.Count("expected"), 1);
}

TEST(ReportedLinesTest, CheckReportsEachUnexpectedLineOnce) {
    ReportedLines lines(kError);
    lines.Add(kError, "first");
    // Check reports each unexpected line and then drops it, so All is empty and destroying the
    // sink reports nothing more.
    EXPECT_NONFATAL_FAILURE(lines.Check(), "unexpected line: first");
    EXPECT_TRUE(lines.All().empty());
}

// This is the hook RoutedLines is given: it keeps whichever handler the routed sink installs, so
// the test can call it directly.
void (*installed)(int, const char*) = nullptr;
void Install(void (*handler)(int, const char*)) {
    installed = handler;
}

using Routed = orra::test::RoutedLines<&Install, kError>;

TEST(ReportedLinesTest, ARoutedChannelReachesTheSinkFromAnyThreadWhileItLives) {
    {
        // Constructing the sink installs its handler through Install, and leaving the block sets
        // it back to nullptr. The worker thread's line still lands in the sink.
        Routed lines;
        ASSERT_NE(installed, nullptr);
        lines.Expect("from a worker");
        std::thread worker([] { installed(kError, "from a worker"); });
        worker.join();
        EXPECT_TRUE(lines.Contains(kError, "from a worker"));
    }
    EXPECT_EQ(installed, nullptr);
}

}  // namespace
