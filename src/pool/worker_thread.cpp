#include "pool/worker_thread.hpp"

namespace zorvane::pool {
namespace {

thread_local WorkerThread* current_worker = nullptr;

}  // namespace

WorkerThread::WorkerThread(const WorkStealingPool& pool, std::size_t index, EventCount& events,
                           InjectorQueue& injector, const Crew& crew)
    : pool_(pool),
      index_(index),
      events_(events),
      injector_(injector),
      crew_(crew),
      victim_seed_(0x9e3779b97f4a7c15ULL * (index + 1)) {}

WorkerThread* WorkerThread::current() noexcept {
    return current_worker;
}

bool WorkerThread::offer(Job& job, Sharing sharing) noexcept {
    if (deque_.push(job) == ChaseLevDeque::PushOutcome::rejected_full) {
        return false;
    }
    if (sharing == Sharing::wake_if_needed) {
        events_.new_work();
    }
    return true;
}

bool WorkerThread::take_back_or_wait(Job& job, WorkerLatch& finished) noexcept {
    while (!finished.probe()) {
        Job* const popped = deque_.pop();
        if (popped == &job) {
            return true;
        }
        if (popped == nullptr) {
            // Stolen: jobs are stolen oldest first, so nothing of ours is left.
            wait_until(finished);
            return false;
        }
        // Only reachable if someone left an unjoined job on top of ours; running
        // it is still the right thing to do.
        popped->execute(*this);
    }
    return false;
}

void WorkerThread::report_stolen_job_finished(WorkerLatch& finished) noexcept {
    if (finished.set()) {
        events_.wake_worker(index_);
    }
}

void WorkerThread::run() noexcept {
    current_worker = this;
    wait_until(stop_);
    current_worker = nullptr;
}

void WorkerThread::request_stop() noexcept {
    if (stop_.set()) {
        events_.wake_worker(index_);
    }
}

void WorkerThread::wait_until(WorkerLatch& latch) noexcept {
    if (latch.probe()) {
        return;
    }
    IdleState idle = events_.start_searching(index_);
    while (!latch.probe()) {
        if (Job* const job = find_work()) {
            stop_searching();
            job->execute(*this);
            idle = events_.start_searching(index_);
        } else {
            events_.search_failed(idle, latch);
        }
    }
    stop_searching();
}

void WorkerThread::stop_searching() noexcept {
    // Publishers that saw us searching woke nobody. If we were the last
    // searcher, a job queued since then would wait for its owner alone (or,
    // injected, for nobody): hand the search on to a sleeper. Our counter
    // update comes before the look at the queues, the publisher's push before
    // its look at the counters, so one of the two sees the other.
    if (events_.stop_searching() == SearchDuty::wake_one_if_work_is_queued && work_is_queued()) {
        events_.wake_one();
    }
}

bool WorkerThread::work_is_queued() const noexcept {
    if (!injector_.looks_empty()) {
        return true;
    }
    for (const auto& worker : crew_) {
        if (worker.get() != this && !worker->deque_.looks_empty()) {
            return true;
        }
    }
    return false;
}

Job* WorkerThread::find_work() noexcept {
    if (Job* const own = deque_.pop()) {
        return own;
    }
    if (Job* const stolen = steal_from_others()) {
        return stolen;
    }
    return injector_.pop();
}

Job* WorkerThread::steal_from_others() noexcept {
    const std::size_t count = crew_.size();
    if (count < 2) {
        return nullptr;
    }
    for (;;) {
        bool lost_any_race = false;
        const std::size_t start = random_victim() % count;
        for (std::size_t offset = 0; offset < count; ++offset) {
            const std::size_t victim = (start + offset) % count;
            if (victim == index_) {
                continue;
            }
            const ChaseLevDeque::StealOutcome outcome = crew_[victim]->deque_.steal();
            if (outcome.job != nullptr) {
                return outcome.job;
            }
            lost_any_race = lost_any_race || outcome.lost_race;
        }
        // Giving up after a lost race could put us to sleep next to work.
        if (!lost_any_race) {
            return nullptr;
        }
    }
}

std::size_t WorkerThread::random_victim() noexcept {
    // xorshift64: victims only need to be spread out, not unpredictable.
    victim_seed_ ^= victim_seed_ << 13;
    victim_seed_ ^= victim_seed_ >> 7;
    victim_seed_ ^= victim_seed_ << 17;
    return static_cast<std::size_t>(victim_seed_);
}

}  // namespace zorvane::pool
