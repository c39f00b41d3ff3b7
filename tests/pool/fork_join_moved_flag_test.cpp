/*
 * Checks the bool that fork_join passes to each task. In these tests it is true for a task that
 * runs on a thread other than the one that called fork_join, and false for a task that stays on
 * the calling worker. record captures that flag along with the running thread's id. on_worker runs
 * a body as a left task, so any fork_join inside it is called from a worker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "pool/fork_join.hpp"
#include "support/signal_with_timeout.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::SignalWithTimeout;
using testing::TestBoundary;

struct TaskRecord {
    bool moved = false;
    std::thread::id thread;
};

// Takes the flag directly, so it can be passed to fork_join as either task.
TaskRecord record(bool moved) {
    return {moved, std::this_thread::get_id()};
}

// Runs `body` as the left task of a join handed to `pool`, i.e. on a worker.
template <class Body>
auto on_worker(WorkStealingPool& pool, Body body) {
    // Only the left result is kept; the right task's 0 is dropped.
    return fork_join<TestBoundary>(
               pool, [&](bool) { return body(); }, [](bool) { return 0; })
        .first;
}

TEST(ForkJoinMovedFlag, BothTrueWhenCalledFromOutsideThePool) {
    // Holds for a one-worker pool too: an outside caller never runs either task itself.
    for (const std::size_t size : {1, 4}) {
        WorkStealingPool pool(size);
        const auto [left, right] = fork_join<TestBoundary>(pool, record, record);
        EXPECT_TRUE(left.moved) << size << " workers";
        EXPECT_TRUE(right.moved) << size << " workers";
        EXPECT_NE(left.thread, std::this_thread::get_id());
        EXPECT_NE(right.thread, std::this_thread::get_id());
    }
}

TEST(ForkJoinMovedFlag, BothFalseOnAWorkerWhenNothingIsStolen) {
    WorkStealingPool pool(1);  // nobody to steal
    // The worker's id is captured inside the body, so it can be compared with where the inner
    // tasks ran.
    const auto [worker, left, right] = on_worker(pool, [&] {
        const auto [l, r] = fork_join<TestBoundary>(pool, record, record);
        return std::tuple(std::this_thread::get_id(), l, r);
    });
    EXPECT_FALSE(left.moved);
    EXPECT_FALSE(right.moved);
    EXPECT_EQ(left.thread, worker);
    EXPECT_EQ(right.thread, worker);
}

TEST(ForkJoinMovedFlag, RightTrueAndElsewhereWhenStolen) {
    WorkStealingPool pool(2);
    SignalWithTimeout right_started;
    const auto [left, right, stolen_in_time] = on_worker(pool, [&] {
        bool seen = false;
        const auto [l, r] = fork_join<TestBoundary>(
            pool,
            [&](bool moved) {
                seen = right_started.wait_for(10s);  // only a thief can start it meanwhile
                return record(moved);
            },
            [&](bool moved) {
                right_started.raise();
                return record(moved);
            });
        return std::tuple(l, r, seen);
    });
    // If no steal happened within ten seconds, the remaining checks would say nothing, so the test
    // stops here.
    ASSERT_TRUE(stolen_in_time) << "the right task was never stolen";
    EXPECT_FALSE(left.moved);
    EXPECT_TRUE(right.moved);
    EXPECT_NE(left.thread, right.thread);
}

// While its right task runs on a thief, the joining worker must run other
// work. Here the thief forks again and holds on until its own right task is
// stolen, which only the waiting worker can do.
TEST(ForkJoinMovedFlag, JoiningWorkerRunsOtherWorkWhileWaiting) {
    // Worker A joins the outer pair, and worker B steals the outer right task. B forks the inner
    // pair and blocks in the inner left task. Only A, while it waits for the outer right task, is
    // free to steal the inner right task.
    WorkStealingPool pool(2);
    SignalWithTimeout outer_right_started;
    SignalWithTimeout inner_right_started;
    const auto [joiner, inner_right, inner_stolen] = on_worker(pool, [&] {
        bool seen = false;
        TaskRecord inner{};
        fork_join<TestBoundary>(
            pool, [&](bool) { return outer_right_started.wait_for(10s); },
            [&](bool) {
                outer_right_started.raise();
                const auto [l, r] = fork_join<TestBoundary>(
                    pool, [&](bool) { return inner_right_started.wait_for(10s); },
                    [&](bool moved) {
                        inner_right_started.raise();
                        return record(moved);
                    });
                seen = l;
                inner = r;
                return 0;
            });
        return std::tuple(std::this_thread::get_id(), inner, seen);
    });
    ASSERT_TRUE(inner_stolen) << "the waiting worker did not pick up available work";
    // The inner right task must have run on the worker that was waiting on the outer join.
    EXPECT_EQ(inner_right.thread, joiner);
    EXPECT_TRUE(inner_right.moved);
}

}  // namespace
}  // namespace zorvane::pool
