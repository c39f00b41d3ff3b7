#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "idle_counters.hpp"
#include "injector_queue.hpp"
#include "worker_latch.hpp"

namespace zorvane::pool {

// Where one worker stands in its search for work.
class IdleState {
public:
    explicit IdleState(std::size_t worker_index) noexcept : worker_index_(worker_index) {}

private:
    friend class EventCount;
    std::size_t worker_index_;
    std::uint32_t rounds_ = 0;
    std::uint32_t jobs_event_seen_ = 0;  // meaningful once rounds_ passed the sleepy round
};

// Puts idle workers to sleep and wakes them without losing wake-ups.
//
// A worker that found nothing yields for a number of rounds, so back-to-back
// calls find it still awake. Then it "gets sleepy": it bumps the jobs event
// counter (JEC), fences, and searches once more. Only if that search fails,
// the JEC is unchanged and registering as sleeping succeeds (one CAS covering
// both) does it block, after a final fenced look at the injector.
//
// A publisher stores its job, fences, then reads the counters: it either sees
// the sleepy worker (and bumps the JEC, failing the worker's CAS, or wakes it
// if it is already registered), or the worker's search after its fence sees
// the job. This is the classic store-buffering pattern, hence the fences.
class EventCount {
public:
    EventCount(std::size_t worker_count, const InjectorQueue& injector);

    IdleState start_looking(std::size_t worker_index) noexcept;
    // The worker leaves the idle state (found work or its latch is set).
    void work_found() noexcept;
    // One more unsuccessful search: yield, get sleepy, or sleep until woken or
    // until `latch` is set.
    void no_work_found(IdleState& state, WorkerLatch& latch) noexcept;

    // Called after publishing a job (deque push or injection).
    void new_work(bool queue_was_empty) noexcept;

    // Work from outside is about to arrive: wake a sleeper now, unless an
    // awake idle worker will find it anyway.
    void expect_work() noexcept;

    // Returns true when that worker was blocked and is now woken.
    bool wake_worker(std::size_t worker_index) noexcept;

    static constexpr std::uint32_t rounds_until_sleepy = 32;

private:
    struct alignas(64) SleepSlot {
        std::mutex mutex;
        std::condition_variable wakeup;
        bool blocked = false;
    };

    void sleep(IdleState& state, WorkerLatch& latch) noexcept;
    void wake_one() noexcept;

    IdleCounters counters_;
    const InjectorQueue& injector_;
    const std::size_t worker_count_;
    const std::unique_ptr<SleepSlot[]> slots_;
};

}  // namespace zorvane::pool
