/*
 * Runs deeply nested joins through recursive test helpers on pools of several sizes, including a
 * single worker, and requires exact results. Fibonacci of 22 must be 17711, and the sum of 0 to
 * n-1 must equal n(n-1)/2.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "pool/fork_join.hpp"
#include "support/parallel_algorithms.hpp"
#include "support/under_thread_sanitizer.hpp"

namespace zorvane::pool {
namespace {

TEST(ForkJoinNesting, RecursiveFibonacciIsExactForEveryPoolSize) {
    for (const std::size_t size : {1, 2, 3, 8}) {
        WorkStealingPool pool(size);
        EXPECT_EQ(testing::parallel_fib(pool, 22), 17711u) << size << " workers";
    }
}

TEST(ForkJoinNesting, SplittingAMillionDownToSingleElements) {
    const std::uint64_t n = testing::scaled_for_sanitizer(1000000, 250000);
    for (const std::size_t size : {1, 4}) {
        WorkStealingPool pool(size);
        // For n = 1000000 the expected sum is 499999500000.
        EXPECT_EQ(testing::parallel_sum(pool, 0, n), n * (n - 1) / 2) << size << " workers";
    }
}

}  // namespace
}  // namespace zorvane::pool
