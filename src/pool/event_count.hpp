#pragma once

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

// Puts idle workers to sleep and wakes them without losing wake-ups.
//
// A worker whose search found nothing "gets sleepy" at once: it bumps the
// jobs event counter (JEC), fences, and searches once more. Only if that
// search fails, the JEC is unchanged and registering as sleeping succeeds
// (one CAS covering both) does it block, after a final fenced look at the
// injector. It does not linger: on this kind of machine a worker that yields
// in a loop takes the processor that the caller needs for its own part of
// the call, and keeps a processor busy between calls.
//
// A publisher stores its job, fences, then reads the counters: it either sees
// the sleepy worker (and bumps the JEC, failing the worker's CAS, or wakes it
// if it is already registered), or the worker's search after its fence sees
// the job. This is the classic store-buffering pattern, hence the fences.
//
// Waking is what costs: a sleeper takes tens of microseconds to run again,
// and the waker pays microseconds for the system call. So a publisher wakes
// a sleeper only when no worker is awake and searching; the searcher that
// takes a job wakes the next sleeper if it was the last searcher and more
// work is queued (see work_found). Work spreads one worker at a time, and
// only as far as there is work to spread.
class EventCount {
public:
    EventCount(std::size_t worker_count, const InjectorQueue& injector);

    IdleState start_looking(std::size_t worker_index) noexcept;
    // The worker leaves the idle state (found work or its latch is set).
    // True when it was the last awake searcher while others sleep: publishers
    // may have counted on it, so it must look for queued work and, if there
    // is any, call wake_one().
    [[nodiscard]] bool work_found() noexcept;
    // One more unsuccessful search: get sleepy, or sleep until woken or until
    // `latch` is set.
    void no_work_found(IdleState& state, WorkerLatch& latch) noexcept;

    // Called after publishing a job (deque push or injection).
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
