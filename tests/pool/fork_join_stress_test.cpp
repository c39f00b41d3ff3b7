#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pool/fork_join.hpp"
#include "support/signal_with_timeout.hpp"
#include "support/test_boundary.hpp"
#include "support/under_thread_sanitizer.hpp"
#include "support/watchdog.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::TestBoundary;

struct Load {
    const char* name;
    std::size_t workers;
    int callers;
    long calls_each;
    std::chrono::microseconds max_pause;  // between calls, to let workers doze off
};

// A lost wake-up leaves a caller asleep forever; the watchdog turns that into
// a failure with a message.
TEST(ForkJoinStress, TinyJoinsFromOutsideNeverHang) {
    const Load loads[] = {
        {"one caller, back to back", 4, 1, testing::scaled_for_sanitizer(200000, 40000), 0us},
        {"four callers, back to back", 4, 4, testing::scaled_for_sanitizer(50000, 10000), 0us},
        {"one worker, two callers", 1, 2, testing::scaled_for_sanitizer(50000, 10000), 0us},
        {"callers pausing", 3, 2, testing::scaled_for_sanitizer(3000, 1000), 300us},
    };
    for (const Load& load : loads) {
        const testing::Watchdog watchdog(60s, std::string("stress: ") + load.name);
        WorkStealingPool pool(load.workers);
        std::atomic<long> completed{0};
        std::vector<std::thread> callers;
        for (int caller = 0; caller < load.callers; ++caller) {
            callers.emplace_back([&, caller] {
                std::minstd_rand random(static_cast<unsigned>(caller) + 1);
                for (long call = 0; call < load.calls_each; ++call) {
                    const auto [a, b] = fork_join<TestBoundary>(
                        pool, [](bool) { return 1; }, [](bool) { return 1; });
                    completed.fetch_add(a + b - 1, std::memory_order_relaxed);
                    if (load.max_pause.count() > 0) {
                        std::this_thread::sleep_for(std::chrono::microseconds(
                            random() % static_cast<unsigned>(load.max_pause.count())));
                    }
                }
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        EXPECT_EQ(completed.load(), load.callers * load.calls_each) << load.name;
    }
}

// A worker offers a job and then blocks in its left task until someone else
// has started the job, so the only other worker must notice the offer
// whatever it was doing: spinning, getting sleepy, or asleep. The varying
// pause before each offer sweeps the offer across those phases; a missed
// wake-up leaves the left task waiting into its timeout.
TEST(ForkJoinStress, OfferedWorkReachesTheOtherWorkerInEveryPhase) {
    WorkStealingPool pool(2);
    const long offers = testing::scaled_for_sanitizer(10000, 2000);
    const long missed = fork_join<TestBoundary>(
                            pool,
                            [&](bool) {
                                std::minstd_rand random(7);
                                long missed_offers = 0;
                                for (long offer = 0; offer < offers; ++offer) {
                                    const auto pause = std::chrono::microseconds(random() % 200);
                                    const auto until = std::chrono::steady_clock::now() + pause;
                                    while (std::chrono::steady_clock::now() < until) {
                                    }
                                    testing::SignalWithTimeout started;
                                    const auto [seen, ignored] = fork_join<TestBoundary>(
                                        pool, [&](bool) { return started.wait_for(2s); },
                                        [&](bool) {
                                            started.raise();
                                            return 0;
                                        });
                                    missed_offers += seen ? 0 : 1;
                                }
                                return missed_offers;
                            },
                            [](bool) { return 0; })
                            .first;
    EXPECT_EQ(missed, 0) << "offers not picked up by the idle worker";
}

}  // namespace
}  // namespace zorvane::pool
