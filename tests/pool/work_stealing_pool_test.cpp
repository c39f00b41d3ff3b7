/*
 * Tests how WorkStealingPool is built and torn down. Sizes outside 1..65535 throw
 * invalid_argument. A pool given a custom starter must call it once per worker, and when a start
 * fails partway, the constructor must throw without leaving any started thread running. Destroying
 * a pool whose workers have gone to sleep must return rather than hang.
 */
#include "pool/work_stealing_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "pool/fork_join.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::TestBoundary;

TEST(WorkStealingPool, RefusesSizesOutsideOneTo65535) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
        EXPECT_THROW(WorkStealingPool{size}, std::invalid_argument) << size;
    }
}

// Starts real threads, but fails the call numbered `fail_at` like std::thread
// does when the system runs out of threads.
struct FlakyStarter {
    // Compared with the number of successful starts, so 0 fails the first call; 1000 never fails
    // for these sizes.
    std::size_t fail_at;
    std::atomic<int>& started;
    std::atomic<int>& running;

    std::thread operator()(std::function<void()> body) const {
        if (static_cast<std::size_t>(started.load()) == fail_at) {
            throw std::system_error(EAGAIN, std::generic_category(), "cannot start thread");
        }
        // Counts successful calls only; a call that throws returns before this line, so `started`
        // ends up equal to fail_at.
        started.fetch_add(1);
        // The starter itself is gone once the pool is built; refer to the counter.
        return std::thread([&running = running, body = std::move(body)] {
            // `running` wraps the worker body, so it returns to 0 only once every body has
            // returned.
            running.fetch_add(1);
            body();
            running.fetch_sub(1);
        });
    }
};

TEST(WorkStealingPool, StartsExactlyTheRequestedThreads) {
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    {
        WorkStealingPool pool(5, FlakyStarter{1000, started, running});
        EXPECT_EQ(pool.size(), 5u);
        EXPECT_EQ(started.load(), 5);
    }
    // Read after the pool's scope ends, 0 means the destructor made every worker body return, and
    // the joins make those decrements visible.
    EXPECT_EQ(running.load(), 0);
}

TEST(WorkStealingPool, FailedThreadStartJoinsTheThreadsAlreadyStarted) {
    for (const std::size_t fail_at : {0, 1, 3}) {
        std::atomic<int> started{0};
        std::atomic<int> running{0};
        {
            EXPECT_THROW(WorkStealingPool(4, FlakyStarter{fail_at, started, running}),
                         std::system_error);
        }
        // For example, fail_at 3 means three threads started and the fourth call threw, and all
        // three must have been stopped and joined.
        EXPECT_EQ(started.load(), static_cast<int>(fail_at));
        EXPECT_EQ(running.load(), 0) << "threads left running after failing at " << fail_at;
    }
}

TEST(WorkStealingPool, DestructionWakesSleepingWorkers) {
    for (const std::size_t size : {1, 4}) {
        for (const bool used : {false, true}) {
            WorkStealingPool pool(size);
            if (used) {
                const auto [a, b] = fork_join<TestBoundary>(
                    pool, [](bool) { return 1; }, [](bool) { return 2; });
                EXPECT_EQ(a + b, 3);
            }
            // Lets the workers pass their spinning and fall asleep, so the destructor must wake
            // them; a lost wake-up hangs here until the watchdog aborts.
            std::this_thread::sleep_for(50ms);  // long past the spinning rounds
        }
    }
}

}  // namespace
}  // namespace zorvane::pool
