/*
 * Builds the pool: the count is checked, every WorkerThread is created before any thread starts,
 * and then one thread per worker is started through a replaceable starter. stop_and_join both
 * unwinds a part-started pool and serves the destructor, and inject queues outside work and then
 * signals the event count.
 */
#include "pool/work_stealing_pool.hpp"

#include <stdexcept>
#include <string>

namespace zorvane::pool {
namespace {

// Runs inside the member initialiser, so a count of 0 or above max_worker_count throws before
// events_ or any worker exists.
std::size_t checked_worker_count(std::size_t worker_count) {
    if (worker_count == 0 || worker_count > max_worker_count) {
        throw std::invalid_argument("a worker pool needs 1 to " + std::to_string(max_worker_count) +
                                    " workers, not " + std::to_string(worker_count));
    }
    return worker_count;
}

std::thread start_std_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace

WorkStealingPool::WorkStealingPool(std::size_t worker_count)
    : WorkStealingPool(worker_count, start_std_thread) {}

WorkStealingPool::WorkStealingPool(std::size_t worker_count, const ThreadStarter& start_thread)
    : events_(checked_worker_count(worker_count), injector_) {
    // Every worker's state exists before the first thread starts: threads
    // steal from all deques from their first moment.
    workers_.reserve(worker_count);
    for (std::size_t index = 0; index < worker_count; ++index) {
        workers_.push_back(
            std::make_unique<WorkerThread>(*this, index, events_, injector_, workers_));
    }
    threads_.reserve(worker_count);
    try {
        for (const auto& worker : workers_) {
            WorkerThread* const serving = worker.get();
            threads_.push_back(start_thread([serving] { serving->run(); }));
        }
    } catch (...) {
        stop_and_join();
        throw;
    }
}

WorkStealingPool::~WorkStealingPool() {
    stop_and_join();
}

void WorkStealingPool::inject(Job& job) {
    // The push comes before new_work, matching the handshake in which a publisher's push precedes
    // its look at the sleep counters.
    injector_.push(job);
    events_.new_work();
}

void WorkStealingPool::stop_and_join() noexcept {
    // Only the workers whose threads were started; a failed constructor may
    // have started fewer.
    for (std::size_t index = 0; index < threads_.size(); ++index) {
        // Worker i's thread is threads_[i], so counting by threads_.size() skips workers that
        // never got a thread.
        workers_[index]->request_stop();
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

}  // namespace zorvane::pool
