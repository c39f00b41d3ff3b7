/*
 * Recursive helpers that split work through fork_join on a given pool all the way down, with
 * results that have known closed forms to check against.
 */
#pragma once

#include <cstdint>

#include "pool/fork_join.hpp"
#include "test_boundary.hpp"

namespace zorvane::pool::testing {

// Sum of lo..hi-1, split all the way down to single elements.
inline std::uint64_t parallel_sum(WorkStealingPool& pool, std::uint64_t lo, std::uint64_t hi) {
    if (hi - lo <= 1) {
        // An empty range gives 0 and a single element gives lo; for example, parallel_sum(pool, 0,
        // 4) is 0+1+2+3 = 6.
        return hi > lo ? lo : 0;
    }
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const auto [left, right] = fork_join<TestBoundary>(
        pool, [&](bool) { return parallel_sum(pool, lo, mid); },
        [&](bool) { return parallel_sum(pool, mid, hi); });
    return left + right;
}

inline std::uint64_t parallel_fib(WorkStealingPool& pool, unsigned n) {
    // Uneven halves (n-1 and n-2) give a lopsided fork tree; for example, n = 5 yields 5.
    if (n < 2) {
        return n;
    }
    const auto [a, b] = fork_join<TestBoundary>(
        pool, [&](bool) { return parallel_fib(pool, n - 1); },
        [&](bool) { return parallel_fib(pool, n - 2); });
    return a + b;
}

}  // namespace zorvane::pool::testing
