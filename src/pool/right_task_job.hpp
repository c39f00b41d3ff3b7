#pragma once

#include "pool/job.hpp"
#include "pool/task_outcome.hpp"
#include "pool/worker_latch.hpp"
#include "pool/worker_thread.hpp"

namespace zorvane::pool {

// The right half of an in-pool fork-join while it sits in the forking
// worker's deque. Executed as a job only by a thief, hence moved = true; when
// the forking worker takes it back it runs the task directly instead.
template <class Boundary, class Task, class Result>
class RightTaskJob final : public Job {
public:
    RightTaskJob(WorkerThread& owner, Task& task, TaskOutcome<Boundary, Result>& outcome) noexcept
        : Job(&RightTaskJob::run_stolen), owner_(owner), task_(task), outcome_(outcome) {}

    WorkerLatch& finished() noexcept { return finished_; }

private:
    static void run_stolen(Job& job, WorkerThread& /*thief*/) noexcept {
        auto& self = static_cast<RightTaskJob&>(job);
        self.outcome_.run(self.task_, /*moved=*/true);
        self.owner_.report_stolen_job_finished(self.finished_);
    }

    WorkerThread& owner_;
    Task& task_;
    TaskOutcome<Boundary, Result>& outcome_;
    WorkerLatch finished_;
};

}  // namespace zorvane::pool
