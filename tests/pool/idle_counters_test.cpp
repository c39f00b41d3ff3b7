/*
 * Unit tests for IdleCounters, which packs an idle count, a sleeping count and a jobs-event field
 * into one word. They drive the sleep handshake: a worker announces it is sleepy and keeps the
 * snapshot, and it may be counted as sleeping only if no new work was announced after that
 * snapshot. Other tests check that repeated announcements write nothing, that the event field
 * wraps without spilling into the counts, and that counts which break the invariants abort a debug
 * build.
 */
#include "pool/idle_counters.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pool/event_count.hpp"
#include "pool/injector_queue.hpp"

namespace zorvane::pool {
namespace {

TEST(IdleCounters, NewWorkAnnouncedAfterGettingSleepyPreventsSleeping) {
    IdleCounters counters;
    counters.add_idle();
    const IdleCounters::Snapshot sleepy = counters.announce_sleepy();
    // Work announced between the snapshot and the attempt makes try_add_sleeping fail, so the
    // worker stays counted as idle and awake.
    counters.announce_new_work();
    EXPECT_FALSE(counters.try_add_sleeping(sleepy));
    EXPECT_EQ(counters.load().sleeping(), 0u);

    // A fresh snapshot taken after the announcement succeeds. The one idle worker becomes
    // sleeping, so awake_but_idle is 1 idle minus 1 sleeping, which is 0.
    const IdleCounters::Snapshot sleepy_again = counters.announce_sleepy();
    ASSERT_TRUE(counters.try_add_sleeping(sleepy_again));
    EXPECT_EQ(counters.load().sleeping(), 1u);
    EXPECT_EQ(counters.load().awake_but_idle(), 0u);
}

TEST(IdleCounters, AnnouncingWorkWritesOnlyWhenSomeoneGotSleepy) {
    IdleCounters counters;
    const IdleCounters::Snapshot sleepy = counters.announce_sleepy();
    const IdleCounters::Snapshot first = counters.announce_new_work();
    // No worker got sleepy after the first announcement, so the second one leaves the word exactly
    // as it was.
    const IdleCounters::Snapshot second = counters.announce_new_work();
    EXPECT_NE(first.jobs_event(), sleepy.jobs_event());
    EXPECT_EQ(second.word(), first.word());
    // Sleepy workers share one announcement, too.
    const IdleCounters::Snapshot one = counters.announce_sleepy();
    const IdleCounters::Snapshot other = counters.announce_sleepy();
    EXPECT_EQ(one.word(), other.word());
}

TEST(IdleCounters, JobsEventWrapAroundLeavesCountsAlone) {
    // All ones in the top 32 bits put the event at its maximum, 3 * one_idle gives three idle
    // workers, and the low value 2 is what the test expects back from sleeping().
    const std::uint64_t near_wrap =
        (std::uint64_t{0xffffffff} << 32) | (3 * IdleCounters::one_idle) | 2;
    IdleCounters counters(near_wrap);
    // Advancing the event from its maximum gives 0, and the counts stay 3 idle, 2 sleeping and 1
    // awake_but_idle.
    const IdleCounters::Snapshot after = counters.announce_sleepy();
    EXPECT_EQ(after.jobs_event(), 0u);
    EXPECT_EQ(after.idle(), 3u);
    EXPECT_EQ(after.sleeping(), 2u);
    EXPECT_EQ(after.awake_but_idle(), 1u);
}

#ifndef NDEBUG
// The tests are built with assertions, as every debug build is: a count that
// breaks the protocol's invariants ends the process where it happens.
TEST(IdleCountersDeathTest, BrokenInvariantsAreCaughtWhereTheyHappen) {
    // The threadsafe style re-runs the test binary for each death check, so no multithreaded
    // process is forked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"not idle went to sleep", [] { IdleCounters().try_add_sleeping(IdleCounters().load()); }},
        {"left the idle count still asleep",
         [] { IdleCounters(IdleCounters::one_idle | IdleCounters::one_sleeping).sub_idle(); }},
        {"never counted", [] { IdleCounters().sub_sleeping(); }},
        {"still searching as its pool goes",
         [] {
             InjectorQueue injector;
             EventCount events(1, injector);
             static_cast<void>(events.start_searching(0));
         }},
    };
    for (const auto& broken : cases) {
        // Each action must end the process with stderr matching `what` as a regular expression.
        EXPECT_DEATH(broken.action(), broken.what);
    }
}
#endif

}  // namespace
}  // namespace zorvane::pool
