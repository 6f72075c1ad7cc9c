// Counts heap allocations made while smoothing. OpenCV takes its matrix memory through
// posix_memalign/malloc rather than operator new, so this file replaces both the global operator
// new and the C allocator of the tests_motion executable. Everything is forwarded to glibc's own
// entry points; counting is off except inside CountAllocations.
//
// Sanitizer runtimes own the allocator themselves: memory they hand out must not reach glibc's
// free, so under ASan, TSan or MSan nothing is replaced and the counting tests are skipped.
#include "motion/Smoothing.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ORRA_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORRA_SANITIZER_ALLOCATOR 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

[[maybe_unused]] void CountOne() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

template <typename Body>
long CountAllocations(Body body) {
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations.load();
}

#ifdef ORRA_SANITIZER_ALLOCATOR
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
#endif

}  // namespace

#ifndef ORRA_SANITIZER_ALLOCATOR

// glibc's exported implementations, the targets of the replacements below.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    CountOne();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    CountOne();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept {
    CountOne();
    return __libc_realloc(p, size);
}

void free(void* p) noexcept {
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    CountOne();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    CountOne();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    CountOne();
    // The checks glibc's own posix_memalign makes before it allocates.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
        return EINVAL;
    }
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
}  // extern "C"

#endif  // ORRA_SANITIZER_ALLOCATOR

namespace {

void* Allocate(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

// operator new goes through std::malloc above, so it is counted there exactly once.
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
    if (!kCountsAllocations) {
        GTEST_SKIP() << "the sanitizer runtime owns the allocator";
    }
    // Guards the test below against a counter that misses either way memory is taken.
    EXPECT_EQ(CountAllocations([] { delete new int(1); }), 1) << "operator new";
    EXPECT_EQ(CountAllocations([] { cv::fastFree(cv::fastMalloc(64)); }), 1) << "OpenCV buffer";
    // A matrix takes its bookkeeping record and its data buffer.
    EXPECT_GE(CountAllocations([] { cv::Mat m(4, 4, CV_32F); }), 2) << "OpenCV matrix";
}

TEST(SmoothingAllocation, SmoothAllocatesNothingPerSample) {
    if (!kCountsAllocations) {
        GTEST_SKIP() << "the sanitizer runtime owns the allocator";
    }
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
