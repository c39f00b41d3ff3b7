#pragma once

#include "pool/event_count.hpp"
#include "pool/injector_queue.hpp"
#include "pool/job.hpp"
#include "pool/worker_limit.hpp"
#include "pool/worker_thread.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace zorvane::pool {

// A fixed set of threads, each with its own deque, stealing from one another.
// Work enters through fork_join (see fork_join.hpp).
class WorkStealingPool {
public:
    // Starts a thread running `body`. Replaceable so that tests can make thread
    // creation fail part-way.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    // Starts exactly `worker_count` threads (1..max_worker_count). If one cannot
    // be started, those already running are stopped and joined, and the error
    // (std::system_error from std::thread) propagates.
    explicit WorkStealingPool(std::size_t worker_count);
    WorkStealingPool(std::size_t worker_count, const ThreadStarter& start_thread);

    // Stops and joins the workers. No fork_join may be in progress.
    ~WorkStealingPool();

    WorkStealingPool(const WorkStealingPool&) = delete;
    WorkStealingPool& operator=(const WorkStealingPool&) = delete;

    std::size_t size() const noexcept { return workers_.size(); }

    // Queues a job from a thread that is not one of this pool's workers.
    void inject(Job& job);

    // Wake-ups of sleeping workers since the pool started, for tests and
    // diagnostics, and the workers asleep right now.
    std::uint64_t wake_ups() const noexcept { return events_.wake_ups(); }
    std::size_t sleeping_workers() const noexcept { return events_.sleeping_workers(); }

private:
    void stop_and_join() noexcept;

    // In the order they must come to life: the event count keeps a reference
    // to the injector, every worker keeps references to both and to the crew
    // it steals from (workers_, complete before the first thread starts), and
    // the threads run the workers. They are destroyed the other way round,
    // after ~WorkStealingPool has joined the threads, so nothing goes while a
    // worker may still use it.
    InjectorQueue injector_;
    EventCount events_;
    WorkerThread::Crew workers_;
    std::vector<std::thread> threads_;
};

}  // namespace zorvane::pool
