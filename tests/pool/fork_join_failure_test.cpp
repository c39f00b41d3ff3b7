/*
 * Checks how fork_join reports exceptions thrown by its two tasks. run_scenario runs one join
 * whose right task sleeps before it may throw. It records the exception message, the results, and
 * whether the right task had finished by the time fork_join returned or threw. The scenarios are
 * run from a thread outside the pool and on a worker. Other tests check that a stolen right task's
 * failure reaches the joiner, and that a pool keeps serving joins after 50 failing rounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "pool/fork_join.hpp"
#include "support/signal_with_timeout.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::SignalWithTimeout;
using testing::TaskError;
using testing::TestBoundary;

// Movable only and not default-constructible, as task results may be.
class Token {
public:
    explicit Token(int value) : value_(value) {}
    // A moved-from token reads -1, so a result read from a moved-from object would fail the
    // comparison with 1 or 2.
    Token(Token&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
    // With no assignment and no default constructor, fork_join cannot create an empty result slot
    // and assign the task's value into it later.
    Token& operator=(Token&&) = delete;
    int value() const { return value_; }

private:
    int value_;
};

struct Scenario {
    const char* name;
    bool left_throws;
    bool right_throws;
    // nullopt means the join must succeed and return the results 1 and 2.
    std::optional<std::string> expected_failure;
};

struct Observed {
    std::optional<std::string> failure;
    std::optional<std::pair<int, int>> results;
    bool right_finished_before_join_returned = false;
};

// The right task finishes late, so a join that resumed the left failure
// without waiting for it would be caught by `right_finished`.
Observed run_scenario(WorkStealingPool& pool, const Scenario& s) {
    std::atomic<bool> right_finished{false};
    Observed observed;
    try {
        auto [left, right] = fork_join<TestBoundary>(
            pool,
            [&](bool) {
                if (s.left_throws) {
                    throw TaskError("left failed");
                }
                return Token(1);
            },
            [&](bool) {
                // The 30 ms sleep makes the right task end well after a left task that throws at
                // once.
                std::this_thread::sleep_for(30ms);
                right_finished.store(true);
                if (s.right_throws) {
                    throw TaskError("right failed");
                }
                return Token(2);
            });
        observed.results = std::pair(left.value(), right.value());
    } catch (const TaskError& error) {
        observed.failure = error.what();
    }
    // Read after the catch. check requires it to be true in every scenario, which proves the join
    // waited for the right task.
    observed.right_finished_before_join_returned = right_finished.load();
    return observed;
}

// When both tasks fail, the left task's failure is the one expected to surface.
const Scenario scenarios[] = {
    {"neither fails", false, false, std::nullopt},
    {"only left fails", true, false, "left failed"},
    {"only right fails", false, true, "right failed"},
    {"both fail", true, true, "left failed"},
};

void check(const Scenario& s, const Observed& observed, const char* where) {
    SCOPED_TRACE(std::string(s.name) + ", " + where);
    EXPECT_EQ(observed.failure, s.expected_failure);
    if (!s.expected_failure) {
        EXPECT_EQ(observed.results, std::optional(std::pair(1, 2)));
    }
    EXPECT_TRUE(observed.right_finished_before_join_returned);
}

TEST(ForkJoinFailure, FromOutsideThePool) {
    WorkStealingPool pool(3);
    for (const Scenario& s : scenarios) {
        check(s, run_scenario(pool, s), "called from outside");
    }
}

TEST(ForkJoinFailure, OnAWorker) {
    // With one worker no other thread can steal the right task; with three workers it may run
    // elsewhere.
    for (const std::size_t size : {1, 3}) {
        WorkStealingPool pool(size);
        for (const Scenario& s : scenarios) {
            // run_scenario runs as a left task, so its inner fork_join is called on a worker
            // thread.
            const Observed observed =
                fork_join<TestBoundary>(
                    pool, [&](bool) { return run_scenario(pool, s); }, [](bool) { return 0; })
                    .first;
            check(s, observed, size == 1 ? "on the only worker" : "on one of three workers");
        }
    }
}

// The inner left task waits for right_started, which only the inner right task raises. With two
// workers, that right task must therefore have been stolen, so the throw happens on a thread other
// than the joiner.
TEST(ForkJoinFailure, StolenRightTaskFailureReachesTheJoiningWorker) {
    WorkStealingPool pool(2);
    SignalWithTimeout right_started;
    std::thread::id joiner;
    std::thread::id thrower;
    const std::string failure =
        fork_join<TestBoundary>(
            pool,
            [&](bool) -> std::string {
                joiner = std::this_thread::get_id();
                try {
                    fork_join<TestBoundary>(
                        pool, [&](bool) { return right_started.wait_for(10s); },
                        [&](bool) -> int {
                            thrower = std::this_thread::get_id();
                            right_started.raise();
                            throw TaskError("stolen right failed");
                        });
                } catch (const TaskError& error) {
                    // The message is copied into the returned string before the exception object
                    // goes away.
                    return error.what();
                }
                return "no failure";
            },
            [](bool) { return 0; })
            .first;
    EXPECT_EQ(failure, "stolen right failed");
    EXPECT_NE(joiner, thrower);
}

TEST(ForkJoinFailure, WorkersKeepServingAfterFailures) {
    WorkStealingPool pool(2);
    // Fifty rounds in which both tasks fail, followed by a normal join that must still yield 20 +
    // 22.
    for (int round = 0; round < 50; ++round) {
        EXPECT_THROW(fork_join<TestBoundary>(
                         pool, [](bool) -> int { throw TaskError("left"); },
                         [](bool) -> int { throw TaskError("right"); }),
                     TaskError);
    }
    const auto [a, b] = fork_join<TestBoundary>(
        pool, [](bool) { return 20; }, [](bool) { return 22; });
    EXPECT_EQ(a + b, 42);
}

}  // namespace
}  // namespace zorvane::pool
