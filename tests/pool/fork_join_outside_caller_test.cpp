/*
 * Tests fork_join called from threads that are not workers of the pool. It covers a plain thread,
 * which must sleep rather than spin while the tasks run. It also covers a worker of a different
 * pool and sixteen threads calling at once. thread_cpu_time lets the caller's own CPU use be
 * measured apart from the workers' CPU use.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pool/fork_join.hpp"
#include "support/parallel_algorithms.hpp"
#include "support/test_boundary.hpp"
#include "support/under_thread_sanitizer.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::TestBoundary;

std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    // This clock counts CPU time used by the calling thread alone, not by the pool's workers.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(ForkJoinOutsideCaller, SleepsWhileThePoolRunsBothTasks) {
    WorkStealingPool pool(2);
    const auto slow_task = [](bool) {
        std::this_thread::sleep_for(200ms);
        return std::this_thread::get_id();
    };
    const auto cpu_before = thread_cpu_time();
    const auto wall_before = std::chrono::steady_clock::now();
    const auto [left, right] = fork_join<TestBoundary>(pool, slow_task, slow_task);
    const auto cpu_used = thread_cpu_time() - cpu_before;
    const auto wall_used = std::chrono::steady_clock::now() - wall_before;

    EXPECT_NE(left, std::this_thread::get_id());
    EXPECT_NE(right, std::this_thread::get_id());
    // Both 200 ms tasks run on workers, so the join can take no less than one task's length.
    EXPECT_GE(wall_used, 200ms);
    // The caller waits at least 200 ms of wall time, so any busy waiting would use far more than
    // 20 ms of its CPU.
    EXPECT_LT(cpu_used, 20ms) << "the caller burned CPU while waiting";
}

// A worker of home calls fork_join on other, and both tasks run on other's threads with the flag
// true, just as for an outside caller.
TEST(ForkJoinOutsideCaller, WorkerOfAnotherPoolHandsTheJoinOver) {
    WorkStealingPool home(1);
    WorkStealingPool other(2);
    struct Seen {
        std::thread::id caller, left, right;
        bool left_moved, right_moved;
    };
    const Seen seen =
        fork_join<TestBoundary>(
            home,
            [&](bool) {
                const auto [l, r] = fork_join<TestBoundary>(
                    other, [](bool moved) { return std::pair(std::this_thread::get_id(), moved); },
                    [](bool moved) { return std::pair(std::this_thread::get_id(), moved); });
                return Seen{std::this_thread::get_id(), l.first, r.first, l.second, r.second};
            },
            [](bool) { return 0; })
            .first;
    EXPECT_NE(seen.left, seen.caller);
    EXPECT_NE(seen.right, seen.caller);
    EXPECT_TRUE(seen.left_moved);
    EXPECT_TRUE(seen.right_moved);
}

TEST(ForkJoinOutsideCaller, ManyThreadsAtOnce) {
    WorkStealingPool pool(4);
    constexpr int caller_count = 16;
    const int calls_each = static_cast<int>(testing::scaled_for_sanitizer(100, 25));
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < caller_count; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < calls_each; ++call) {
                // Each call gets its own n starting at 100. With 100 calls each, caller 2's call 3
                // uses n = 100 + 203 = 303.
                const std::uint64_t n =
                    100 + static_cast<std::uint64_t>(caller * calls_each + call);
                if (testing::parallel_sum(pool, 0, n) != n * (n - 1) / 2) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zorvane::pool
