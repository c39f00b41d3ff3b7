/*
 * Tests the process-wide pool that global_pool() returns. Within one process, repeated calls must
 * give the same object, with a fixed size of at least one, and a fork_join on it must work. After
 * fork() the child must get a pool of its own, at a different address, sized from
 * ZORVANE_NUM_THREADS as set in the child, and that pool must still compute the sum. The parent
 * forks once with its pool idle and once with a job parked in its workers. It then checks the
 * child's exit status and that its own pool did not move, since the ChildVerdict exit codes are
 * the only results that cross the process boundary.
 */
#include "pool/global_pool.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pool/fork_join.hpp"
#include "support/signal_with_timeout.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::TestBoundary;

// Forks 40 and 2 on the global pool and adds them, so 42 comes back only if both halves ran and
// both results were joined.
int sum_on_global_pool() {
    const auto [a, b] = fork_join<TestBoundary>(
        global_pool(), [](bool) { return 40; }, [](bool) { return 2; });
    return a + b;
}

TEST(GlobalPool, IsCreatedOnceAndKeepsItsSize) {
    WorkStealingPool& first = global_pool();
    EXPECT_EQ(&global_pool(), &first);
    EXPECT_EQ(global_pool().size(), first.size());
    EXPECT_GE(first.size(), 1u);
    EXPECT_EQ(sum_on_global_pool(), 42);
}

// Exit codes of the forked child.
enum ChildVerdict { child_ok = 0, child_same_pool = 10, child_wrong_size, child_wrong_sum };

// The child must not use the parent's pool (its workers do not exist there)
// but build its own, reading the environment again.
int run_in_child(const WorkStealingPool* parent_pool, std::size_t wanted_size) {
    alarm(20);  // a hang is reported by the parent as death by SIGALRM
    // The variable is set after the fork and before the child's first global_pool() call, so a
    // size equal to wanted_size shows that the child read the environment itself.
    setenv("ZORVANE_NUM_THREADS", std::to_string(wanted_size).c_str(), 1);
    // The child's memory is a copy of the parent's, so an equal address means the child got back
    // the object it inherited.
    if (&global_pool() == parent_pool) {
        return child_same_pool;
    }
    if (global_pool().size() != wanted_size) {
        return child_wrong_size;
    }
    return sum_on_global_pool() == 42 ? child_ok : child_wrong_sum;
}

// Turns a waitpid status into text for the failure message: a normal exit shows its code (11 is
// child_wrong_size), and a signal shows its name, such as the SIGALRM of a child that hung.
std::string describe(int status) {
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

TEST(GlobalPool, ForkedChildGetsAFreshWorkingPool) {
    for (const bool busy_at_fork : {false, true}) {
        SCOPED_TRACE(busy_at_fork ? "pool busy at fork" : "pool idle at fork");
        ASSERT_EQ(sum_on_global_pool(), 42);
        WorkStealingPool* const parent_pool = &global_pool();
        // Picks 3, or 5 when the parent already has 3, so a child that kept the parent's size
        // fails with child_wrong_size.
        const std::size_t child_size = parent_pool->size() == 3 ? 5 : 3;

        // Optionally keep the parent's workers (and their queues) mid-job while forking.
        testing::SignalWithTimeout release;
        testing::SignalWithTimeout running;
        std::thread busy_caller;
        if (busy_at_fork) {
            // Both halves block on `release` for up to 30 s, and only the left half raises
            // `running`, so the wait below returns once that half has started.
            busy_caller = std::thread([&] {
                fork_join<TestBoundary>(
                    global_pool(),
                    [&](bool) {
                        running.raise();
                        return release.wait_for(30s);
                    },
                    [&](bool) { return release.wait_for(30s); });
            });
            ASSERT_TRUE(running.wait_for(10s));
        }

        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // _exit ends the child without running the atexit handlers or static destructors it
            // copied from the parent.
            _exit(run_in_child(parent_pool, child_size));
        }
        int status = 0;
        const pid_t waited = waitpid(child, &status, 0);
        // Releasing only after waitpid keeps the parent's workers mid-job for the child's whole
        // life. Joining before the ASSERT below matters: an early return with a joinable
        // std::thread would call std::terminate.
        if (busy_caller.joinable()) {
            release.raise();
            busy_caller.join();
        }
        ASSERT_EQ(waited, child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == child_ok) << describe(status);
        EXPECT_EQ(&global_pool(), parent_pool) << "the parent's pool must stay in place";
    }
}

}  // namespace
}  // namespace zorvane::pool
