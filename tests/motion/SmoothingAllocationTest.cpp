// Counts heap allocations made while smoothing. This file replaces the global operator new of the
// tests_motion executable; counting is off except inside CountAllocations.
#include "motion/Smoothing.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* Allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

template <typename Body>
long CountAllocations(Body body) {
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations.load();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(SmoothingAllocation, CounterSeesAllocations) {
    // Guards the test below against a counter that never counts.
    const long n = CountAllocations([] { delete new int(1); });
    EXPECT_EQ(n, 1);
}

TEST(SmoothingAllocation, SmoothAllocatesNothingPerSample) {
    CKalmanSmoothing filter;
    filter.alpha = 3.0f;
    filter.beta = 0.5f;
    filter.scale = 1.5;
    ASSERT_EQ(filter.Reset(10.0, 0.0, 1.0), 0);
    double outA = 0.0;
    double outB = 0.0;
    int failures = 0;
    // Jumps of every size, so both branches of the incomplete beta and the noise floor run.
    const long n = CountAllocations([&] {
        for (int i = 0; i < 10000; ++i) {
            const double a = 10.0 + (i % 7) * 0.37 * ((i % 2) ? 1.0 : -1.0);
            failures += filter.Smooth(a, 0.0, outA, outB);
            if (i % 1000 == 0) {
                failures += filter.Reset(a, 0.0, 1.0);
                failures += filter.SetState(a, 0.0);
            }
        }
    });
    EXPECT_EQ(failures, 0) << filter.LastError();
    EXPECT_EQ(n, 0);
}

}  // namespace
