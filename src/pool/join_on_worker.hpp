#pragma once

#include "pool/right_task_job.hpp"
#include "pool/sharing.hpp"
#include "pool/task_outcome.hpp"
#include "pool/worker_thread.hpp"

namespace zorvane::pool {

// The fork-join itself, on one of the pool's workers: offer the right task,
// run the left one here, then either take the right one back or wait for its
// thief. `forced_moved` makes both tasks see moved = true even when they run
// here, for joins that were handed over from outside the pool.
template <class Boundary, class Left, class Right, class LeftResult, class RightResult>
void join_on_worker(WorkerThread& worker, Left& left, Right& right, bool forced_moved,
                    Sharing right_sharing, TaskOutcome<Boundary, LeftResult>& left_outcome,
                    TaskOutcome<Boundary, RightResult>& right_outcome) noexcept {
    RightTaskJob<Boundary, Right, RightResult> right_job(worker, right, right_outcome);
    const bool offered = worker.offer(right_job, right_sharing);
    left_outcome.run(left, forced_moved);
    if (!offered || worker.take_back_or_wait(right_job, right_job.finished())) {
        right_outcome.run(right, forced_moved);
    }
}

}  // namespace zorvane::pool
