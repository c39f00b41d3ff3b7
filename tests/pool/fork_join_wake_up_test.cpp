#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "pool/fork_join.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;
using testing::TestBoundary;

// Waking a sleeping worker costs more than a small job, so the tests count
// wake-ups, not time. They start from a pool whose workers are all asleep.
bool all_asleep(const WorkStealingPool& pool) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pool.sleeping_workers() != pool.size()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The threads that ran a job's leaves; a leaf may wait until a number of
// distinct threads took part.
class Participants {
public:
    void arrive() {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
    }

    void arrive_and_wait_for(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [&] { return threads_.size() >= count; });
    }

    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::thread::id> threads_;
};

// Leaves lo..hi-1, cut in halves down to single leaves; every right half is
// offered with `sharing`.
template <class Leaf>
std::uint64_t leaves(WorkStealingPool& pool, std::uint64_t lo, std::uint64_t hi, Sharing sharing,
                     Leaf& leaf) {
    if (hi - lo == 1) {
        leaf();
        return 1;
    }
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const auto [left, right] = fork_join<TestBoundary>(
        pool, [&](bool) { return leaves(pool, lo, mid, sharing, leaf); },
        [&](bool) { return leaves(pool, mid, hi, sharing, leaf); }, sharing);
    return left + right;
}

TEST(ForkJoinWakeUps, SmallJobWakesOnlyTheWorkerItIsHandedTo) {
    WorkStealingPool pool(4);
    for (int job = 0; job < 20; ++job) {
        ASSERT_TRUE(all_asleep(pool)) << "workers still awake before job " << job;
        Participants participants;
        auto leaf = [&] { participants.arrive(); };
        const std::uint64_t before = pool.wake_ups();
        EXPECT_EQ(leaves(pool, 0, 256, Sharing::quiet, leaf), 256u);
        EXPECT_EQ(pool.wake_ups() - before, 1u) << "job " << job;
        EXPECT_EQ(participants.count(), 1u) << "job " << job;
    }
}

TEST(ForkJoinWakeUps, LargeJobSpreadsToEveryWorker) {
    for (const std::size_t size : {2, 4, 8}) {
        WorkStealingPool pool(size);
        ASSERT_TRUE(all_asleep(pool));
        // Every leaf holds its worker until all workers have joined in, so the
        // job is only done once the wake-ups have reached every one of them.
        Participants participants;
        auto leaf = [&] { participants.arrive_and_wait_for(size); };
        const std::uint64_t before = pool.wake_ups();
        EXPECT_EQ(leaves(pool, 0, 64, Sharing::wake_if_needed, leaf), 64u);
        EXPECT_EQ(participants.count(), size) << size << " workers";
        EXPECT_GE(pool.wake_ups() - before, size) << size << " workers";
    }
}

}  // namespace
}  // namespace zorvane::pool
