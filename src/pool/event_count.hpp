#pragma once

// How idle workers sleep without losing a wake-up, in the order things happen.
//
// A worker (the loop is WorkerThread::wait_until, the searching its own, the
// rest in this class):
//   0. Search: start_searching() counts it as idle; it looks at its own
//      deque, the others' deques and the injector (WorkerThread::find_work).
//   1. Get sleepy: after a search that found nothing, search_failed() makes
//      the jobs event counter (JEC) even, remembers it, and fences.
//   2. Search again, once.
//   3. Register: that search failed too, search_failed() again. The worker
//      moves its latch to "sleepy", then, under its sleep slot's mutex, to
//      "sleeping" (either fails if the latch was set: its wait is over), and
//      counts itself asleep with one CAS that fails if the JEC moved since
//      step 1 (work was announced: back to step 0). Then it fences and takes
//      a last look at the injector.
//   4. Sleep: it marks its slot blocked, leaves the mutex and waits on the
//      slot's futex word until a waker clears it; then back to step 0.
//
// A publisher (WorkerThread::offer for a deque, WorkStealingPool::inject):
//   5. Publish: the job goes onto a deque or into the injector.
//   6. Fence, then read the counters (new_work()); if a worker got sleepy
//      since the last announcement, make the JEC odd, which fails the CAS of
//      every worker between steps 1 and 3.
//   7. Wake: if some worker is registered asleep and none is awake and
//      searching, wake one (wake_one(): under the slot's mutex it is counted
//      awake and its word cleared, then the futex is woken).
//
// Steps 1-2 and 5-6 are the store-buffering pattern, hence the fences:
// either the worker's second search sees the job, or the publisher sees the
// sleepy worker and moves the JEC (or, once the worker is registered, wakes
// it). The last look of step 3 covers the JEC coming back to the value seen
// in step 1 after 2^32 announcements: a deque job always has an awake owner,
// an injected one nobody.
//
// Waking is what costs: a sleeper takes tens of microseconds to run again,
// and the waker pays microseconds for the system call. So a publisher wakes
// a sleeper only when no worker is awake and searching (step 7), and a
// searcher that stops searching (it found a job, or its latch was set) while
// it was the last one awake and others sleep owes them the search it took
// away: if work is queued, it wakes one (stop_searching()). Work spreads one
// worker at a time, and only as far as there is work to spread. A worker
// does not linger before step 1 either: on this kind of machine a worker
// that yields in a loop takes the processor that the caller needs for its own
// part of the call, and keeps a processor busy between calls.
//
// A worker waits in this loop for its own latch (a stolen right half to
// finish, or the pool to stop); the latch's setter wakes that worker by
// index when the latch says it is sleeping (WorkerLatch).

#include "pool/futex_word.hpp"
#include "pool/idle_counters.hpp"
#include "pool/injector_queue.hpp"
#include "pool/worker_latch.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zorvane::pool {

// Where one worker stands in its search for work.
class IdleState {
public:
    explicit IdleState(std::size_t worker_index) noexcept : worker_index_(worker_index) {}

private:
    friend class EventCount;
    std::size_t worker_index_;
    bool sleepy_ = false;
    std::uint32_t jobs_event_seen_ = 0;  // meaningful while sleepy_
};

// What a worker that stops searching owes the others.
enum class SearchDuty : bool {
    none,
    // It was the last awake searcher while others sleep: publishers that
    // counted on it woke nobody, so queued work needs a sleeper woken.
    wake_one_if_work_is_queued,
};

class EventCount {
public:
    EventCount(std::size_t worker_count, const InjectorQueue& injector);
    // Nobody may be searching or asleep any more: the workers have been joined.
    ~EventCount();
    EventCount(const EventCount&) = delete;
    EventCount& operator=(const EventCount&) = delete;

    // Step 0.
    IdleState start_searching(std::size_t worker_index) noexcept;
    // Steps 1, 3 and 4: the first failed search gets sleepy, the next one
    // sleeps until woken or until `latch` is set.
    void search_failed(IdleState& state, WorkerLatch& latch) noexcept;
    // The worker leaves the idle state, with or without work in hand.
    [[nodiscard]] SearchDuty stop_searching() noexcept;

    // Steps 6 and 7, called after publishing a job.
    void new_work() noexcept;

    // Returns true when that worker was blocked and is now woken.
    bool wake_worker(std::size_t worker_index) noexcept;
    void wake_one() noexcept;

    // How many times a blocked worker was woken, for any reason; tests and
    // diagnostics count the wake-ups a job costs with it.
    std::uint64_t wake_ups() const noexcept { return wake_ups_.load(std::memory_order_relaxed); }
    // Workers blocked or committed to blocking right now.
    std::size_t sleeping_workers() const noexcept { return counters_.load().sleeping(); }

private:
    // The mutex covers deciding to block and deciding to wake, never the
    // sleep itself, so a waker cannot find it held for longer than a few
    // instructions.
    struct alignas(64) SleepSlot {
        std::mutex mutex;
        FutexWord blocked{0};  // 1 while the worker sleeps or is about to
    };

    void sleep(IdleState& state, WorkerLatch& latch) noexcept;

    IdleCounters counters_;
    const InjectorQueue& injector_;
    const std::size_t worker_count_;
    const std::unique_ptr<SleepSlot[]> slots_;
    std::atomic<std::uint64_t> wake_ups_{0};
};

}  // namespace zorvane::pool
