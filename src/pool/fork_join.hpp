#pragma once

#include "pool/injected_join_job.hpp"
#include "pool/join_on_worker.hpp"
#include "pool/sharing.hpp"
#include "pool/task_outcome.hpp"
#include "pool/work_stealing_pool.hpp"
#include "pool/worker_thread.hpp"

#include <type_traits>
#include <utility>

namespace zorvane::pool {

// Runs `left` and `right`, potentially in parallel, and returns both results.
// Each task is called with `moved`: false when it runs right here on the
// calling worker, true when it runs elsewhere (stolen, or the whole join was
// handed over because the caller is not one of `pool`'s workers; the caller
// then sleeps until the job is done).
//
// Failures cross threads through `Boundary`:
//   using Failure = ...;                                  // movable
//   static Failure capture_current() noexcept;            // called in catch (...)
//   [[noreturn]] static void resume(Failure&& failure);   // rethrows
// A task that throws is caught at its boundary and the failure is kept. Once
// both tasks have ended, the left failure (or else the right one) is resumed
// on the calling thread; a second failure is dropped. Results need neither a
// default constructor nor copying.
//
// `right_sharing` says whether the right task is worth waking a sleeping
// worker for (see Sharing); it never changes what runs, only who may.
template <class Boundary, class Left, class Right>
auto fork_join(WorkStealingPool& pool, Left&& left, Right&& right,
               Sharing right_sharing = Sharing::wake_if_needed)
    -> std::pair<std::invoke_result_t<Left&, bool>, std::invoke_result_t<Right&, bool>> {
    using LeftTask = std::remove_reference_t<Left>;
    using RightTask = std::remove_reference_t<Right>;
    using LeftResult = std::invoke_result_t<Left&, bool>;
    using RightResult = std::invoke_result_t<Right&, bool>;
    static_assert(std::is_object_v<LeftResult> && std::is_object_v<RightResult>,
                  "fork_join tasks must return values (not void or references)");

    TaskOutcome<Boundary, LeftResult> left_outcome;
    TaskOutcome<Boundary, RightResult> right_outcome;
    WorkerThread* const worker = WorkerThread::current();
    if (worker != nullptr && &worker->pool() == &pool) {
        join_on_worker(*worker, left, right, /*forced_moved=*/false, right_sharing, left_outcome,
                       right_outcome);
    } else {
        InjectedJoinJob<Boundary, LeftTask, RightTask, LeftResult, RightResult> job(
            left, right, right_sharing, left_outcome, right_outcome);
        pool.inject(job);
        job.wait();
    }
    return settle(left_outcome, right_outcome);
}

}  // namespace zorvane::pool
