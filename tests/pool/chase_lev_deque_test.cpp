/*
 * Tests ChaseLevDeque, a fixed-capacity ring of Job pointers. Its owner pushes and pops the newest
 * entry, while thieves steal the oldest. NumberedJob gives each job an int, so a test can tell
 * which job came back. Single-threaded tests check the ordering, rejection when the ring is full,
 * wrap-around and capacity validation. A multithreaded test then checks that under contention
 * every job is taken exactly once.
 */
#include "pool/chase_lev_deque.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/under_thread_sanitizer.hpp"

namespace zorvane::pool {
namespace {

// The deque only stores and returns pointers here. Its function aborts, so any attempt to run a
// job would end the test loudly.
struct NumberedJob final : Job {
    explicit NumberedJob(int value) : Job(&never_executed), number(value) {}
    static void never_executed(Job&, WorkerThread&) noexcept { std::abort(); }
    int number;
};

using Push = ChaseLevDeque::PushOutcome;

// An empty pop or steal maps to -1, which never matches an expected job number.
int number_of(Job* job) {
    return job == nullptr ? -1 : static_cast<NumberedJob*>(job)->number;
}

TEST(ChaseLevDeque, OwnerTakesNewestAndThievesTakeOldest) {
    ChaseLevDeque deque(8);
    NumberedJob a(1), b(2), c(3);
    EXPECT_TRUE(deque.looks_empty());
    EXPECT_EQ(deque.push(a), Push::accepted);
    EXPECT_FALSE(deque.looks_empty());
    EXPECT_EQ(deque.push(b), Push::accepted);
    EXPECT_EQ(deque.push(c), Push::accepted);

    // Pop returns the newest job (3), while steal returns the oldest (1), leaving only 2 for the
    // next pop.
    EXPECT_EQ(number_of(deque.pop()), 3);
    EXPECT_EQ(number_of(deque.steal().job), 1);
    EXPECT_EQ(number_of(deque.pop()), 2);
    EXPECT_EQ(deque.pop(), nullptr);
    // An uncontested steal of an empty deque reports lost_race false; the contention test relies
    // on this to know when it can stop.
    const ChaseLevDeque::StealOutcome empty = deque.steal();
    EXPECT_EQ(empty.job, nullptr);
    EXPECT_FALSE(empty.lost_race);
    EXPECT_TRUE(deque.looks_empty());
    EXPECT_EQ(deque.push(a), Push::accepted);
    EXPECT_FALSE(deque.looks_empty());
}

TEST(ChaseLevDeque, FullRingRejectsUntilSpaceIsFreedAndWrapsAround) {
    ChaseLevDeque deque(4);
    std::deque<NumberedJob> jobs;  // deque: jobs must never move
    for (int i = 0; i < 10; ++i) {
        jobs.emplace_back(i);
    }
    for (int i = 0; i < 4; ++i) {
        // Any outcome other than rejected_full counts as stored for these four pushes.
        ASSERT_NE(deque.push(jobs[i]), Push::rejected_full);
    }
    // Capacity 4 is exhausted by jobs 0 to 3.
    EXPECT_EQ(deque.push(jobs[4]), Push::rejected_full);
    EXPECT_EQ(number_of(deque.steal().job), 0);
    EXPECT_EQ(number_of(deque.steal().job), 1);
    ASSERT_EQ(deque.push(jobs[4]), Push::accepted);  // these two reuse the stolen slots
    ASSERT_EQ(deque.push(jobs[5]), Push::accepted);
    // After two steals and two pushes, jobs 2, 3, 4 and 5 fill all four slots again.
    EXPECT_EQ(deque.push(jobs[6]), Push::rejected_full);
    // Pops come newest first (5, 4, 3), leaving job 2 for the thief end.
    for (const int expected : {5, 4, 3}) {
        EXPECT_EQ(number_of(deque.pop()), expected);
    }
    EXPECT_EQ(number_of(deque.steal().job), 2);
    EXPECT_EQ(deque.pop(), nullptr);
}

TEST(ChaseLevDeque, RefusesCapacitiesThatAreNotPowersOfTwo) {
    // 3 and 12 are not powers of two, and capacity 0 is refused as well.
    for (const std::size_t capacity : {0, 3, 12}) {
        EXPECT_THROW(ChaseLevDeque{capacity}, std::invalid_argument) << capacity;
    }
}

// The owner pushes and pops while thieves steal: every job must be taken by
// exactly one of them, including the contested last job.
TEST(ChaseLevDeque, EveryJobIsTakenExactlyOnceUnderContention) {
    // Fewer jobs when running under the thread sanitizer.
    const int job_count = static_cast<int>(testing::scaled_for_sanitizer(200000, 40000));
    constexpr int thief_count = 3;
    ChaseLevDeque deque(64);  // small, so that the ring fills and wraps often
    std::deque<NumberedJob> jobs;
    for (int i = 0; i < job_count; ++i) {
        jobs.emplace_back(i);
    }
    // One counter per job. Relaxed adds suffice because the counts are read only after the thieves
    // are joined.
    std::vector<std::atomic<int>> taken(job_count);
    std::atomic<bool> owner_done{false};
    auto take = [&](Job* job) { taken[number_of(job)].fetch_add(1, std::memory_order_relaxed); };

    std::vector<std::thread> thieves;
    for (int t = 0; t < thief_count; ++t) {
        thieves.emplace_back([&] {
            for (;;) {
                // owner_done is loaded before the steal. An empty, uncontested steal made after
                // the owner finished draining is final. A lost race only means another taker won
                // that job, so the thief tries again.
                const bool last_look = owner_done.load(std::memory_order_acquire);
                const ChaseLevDeque::StealOutcome outcome = deque.steal();
                if (outcome.job != nullptr) {
                    take(outcome.job);
                } else if (last_look && !outcome.lost_race) {
                    return;
                }
            }
        });
    }
    for (int i = 0; i < job_count; ++i) {
        if (deque.push(jobs[i]) == Push::rejected_full) {
            take(&jobs[i]);  // what a forking worker does: keep it
        }
        // The owner pops after every third push, so owner pops keep competing with thieves for the
        // last remaining job.
        if (i % 3 == 0) {
            if (Job* job = deque.pop()) {
                take(job);
            }
        }
    }
    // Drains whatever the thieves left before telling them the owner is done.
    while (Job* job = deque.pop()) {
        take(job);
    }
    owner_done.store(true, std::memory_order_release);
    for (std::thread& thief : thieves) {
        thief.join();
    }
    int wrong = 0;
    for (int i = 0; i < job_count; ++i) {
        // Only the first five bad counts are reported in detail; wrong still counts every one.
        if (taken[i].load() != 1 && ++wrong <= 5) {
            ADD_FAILURE() << "job " << i << " taken " << taken[i].load() << " times";
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zorvane::pool
