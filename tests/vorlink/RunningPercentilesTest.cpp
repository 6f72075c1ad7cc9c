#include <gtest/gtest.h>

#include <cstdint>

#include "vorlink/RunningPercentiles.h"

namespace {

constexpr uint64_t kMs = 1000000;  // nanoseconds

// Nearest rank over the window: of the values 1..100, p50 is 50 and p99 is 99; values that left
// the window no longer count, and a full ring forgets its oldest values first.
TEST(RunningPercentiles, NearestRankOverTheWindow) {
    RunningPercentiles percentiles(1.0, 1000);
    double value = 0.0;
    EXPECT_FALSE(percentiles.Percentile(50.0, 0, &value));
    // 1..100 over 99 ms, newest last; out of order, as latencies come.
    for (int i = 0; i < 100; ++i) {
        percentiles.Add(static_cast<uint64_t>(i) * kMs, static_cast<double>((i * 37) % 100 + 1));
    }
    struct Case {
        double p;
        double expected;
    } cases[] = {{50.0, 50.0}, {99.0, 99.0}, {100.0, 100.0}, {1.0, 1.0}, {0.5, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        ASSERT_TRUE(percentiles.Percentile(c.p, 99 * kMs, &value));
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_FALSE(percentiles.Percentile(0.0, 99 * kMs, &value));
    EXPECT_FALSE(percentiles.Percentile(101.0, 99 * kMs, &value));

    // 1.05 s on, the first 50 values (times 0..49 ms) have left the window.
    EXPECT_EQ(percentiles.Count(1050 * kMs), 50u);
    // A second after the last value, nothing is left.
    EXPECT_FALSE(percentiles.Percentile(50.0, 1100 * kMs, &value));

    RunningPercentiles small(10.0, 4);
    for (int i = 1; i <= 6; ++i) {
        small.Add(static_cast<uint64_t>(i) * kMs, i);
    }
    EXPECT_EQ(small.Count(6 * kMs), 4u);
    ASSERT_TRUE(small.Percentile(1.0, 6 * kMs, &value));
    EXPECT_EQ(value, 3.0);  // 1 and 2 were pushed out
}

}  // namespace
