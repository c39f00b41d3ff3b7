#pragma once

#include "pool/chase_lev_deque.hpp"
#include "pool/event_count.hpp"
#include "pool/injector_queue.hpp"
#include "pool/job.hpp"
#include "pool/sharing.hpp"
#include "pool/worker_latch.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvane::pool {

class WorkStealingPool;

// The state of one pool thread: its deque, its stop request and its view of
// the other workers. The fork-join code reaches the pool through here.
// Everything a worker does is noexcept: a failure half-way through a join
// would unwind a job record that a thief may still be using, so terminating
// is the only safe answer to, say, a broken mutex.
class WorkerThread {
public:
    // The workers of one pool, by index.
    using Crew = std::vector<std::unique_ptr<WorkerThread>>;

    // What a worker uses of its pool, all of which outlives it: the sleep
    // bookkeeping, the queue of jobs from outside, and the crew it steals
    // from (complete before any worker runs). `pool` is only compared with.
    WorkerThread(const WorkStealingPool& pool, std::size_t index, EventCount& events,
                 InjectorQueue& injector, const Crew& crew);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The worker the calling thread is, or null outside every pool.
    static WorkerThread* current() noexcept;

    bool serves(const WorkStealingPool& pool) const noexcept { return &pool == &pool_; }

    // Offers `job` to thieves. False when the deque is full; the caller then
    // runs the job itself. A job offered with Sharing::quiet wakes nobody:
    // only a worker already awake may take it, and usually this one pops it
    // back itself.
    bool offer(Job& job, Sharing sharing) noexcept;

    // After offer(job): true when the job came back unstolen (the caller runs
    // it); false once a thief has run it and set `finished`. Meanwhile this
    // worker runs whatever other work it can find, sleeping only if none.
    bool take_back_or_wait(Job& job, WorkerLatch& finished) noexcept;

    // Called by the thief. The owner may return, and its job record vanish, as
    // soon as `finished` is set, so this is the thief's last touch of the job.
    void report_stolen_job_finished(WorkerLatch& finished) noexcept;

    // The thread body: serve jobs until stop is requested.
    void run() noexcept;
    void request_stop() noexcept;

private:
    void wait_until(WorkerLatch& latch) noexcept;
    Job* find_work() noexcept;
    // Leaves the search for work and pays what it owes the sleepers.
    void stop_searching() noexcept;
    bool work_is_queued() const noexcept;
    Job* steal_from_others() noexcept;
    std::size_t random_victim() noexcept;

    const WorkStealingPool& pool_;
    const std::size_t index_;
    EventCount& events_;
    InjectorQueue& injector_;
    const Crew& crew_;
    ChaseLevDeque deque_;
    WorkerLatch stop_;
    std::uint64_t victim_seed_;
};

}  // namespace zorvane::pool
