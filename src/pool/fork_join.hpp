#pragma once

// fork_join and everything it is made of, in the order a call meets them:
// how a task's ending is kept, the right half waiting in a deque, the join on
// a worker, the join handed over from outside, and fork_join itself.

#include "pool/blocking_latch.hpp"
#include "pool/job.hpp"
#include "pool/sharing.hpp"
#include "pool/work_stealing_pool.hpp"
#include "pool/worker_latch.hpp"
#include "pool/worker_thread.hpp"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace zorvane::pool {

// How one task of a fork-join ended: with a result or with a failure captured
// at the task boundary. Failures stay here until both tasks have ended, so the
// joining thread alone decides which one to resume.
template <class Boundary, class Result>
class TaskOutcome {
public:
    using Failure = typename Boundary::Failure;

    template <class Task>
    void run(Task& task, bool moved) noexcept {
        try {
            result_.emplace(std::invoke(task, moved));
        } catch (...) {
            failure_.emplace(Boundary::capture_current());
        }
    }

    bool failed() const noexcept { return failure_.has_value(); }
    Failure take_failure() { return std::move(*failure_); }
    Result take_result() { return std::move(*result_); }

private:
    std::optional<Result> result_;
    std::optional<Failure> failure_;
};

// Resumes the left failure if any, else the right one, else hands back both
// results.
template <class Boundary, class LeftResult, class RightResult>
std::pair<LeftResult, RightResult> settle(TaskOutcome<Boundary, LeftResult>& left,
                                          TaskOutcome<Boundary, RightResult>& right) {
    if (left.failed()) {
        Boundary::resume(left.take_failure());
    }
    if (right.failed()) {
        Boundary::resume(right.take_failure());
    }
    return std::pair<LeftResult, RightResult>(left.take_result(), right.take_result());
}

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

// A whole fork-join handed to the pool by a thread outside it. That thread
// owns this record and sleeps in wait() until a worker has run both tasks.
template <class Boundary, class Left, class Right, class LeftResult, class RightResult>
class InjectedJoinJob final : public Job {
public:
    InjectedJoinJob(Left& left, Right& right, Sharing right_sharing,
                    TaskOutcome<Boundary, LeftResult>& left_outcome,
                    TaskOutcome<Boundary, RightResult>& right_outcome) noexcept
        : Job(&InjectedJoinJob::run_on_worker),
          left_(left),
          right_(right),
          right_sharing_(right_sharing),
          left_outcome_(left_outcome),
          right_outcome_(right_outcome) {}

    void wait() noexcept { done_.wait(); }

private:
    static void run_on_worker(Job& job, WorkerThread& worker) noexcept {
        auto& self = static_cast<InjectedJoinJob&>(job);
        join_on_worker(worker, self.left_, self.right_, /*forced_moved=*/true, self.right_sharing_,
                       self.left_outcome_, self.right_outcome_);
        self.done_.set();
    }

    Left& left_;
    Right& right_;
    Sharing right_sharing_;
    TaskOutcome<Boundary, LeftResult>& left_outcome_;
    TaskOutcome<Boundary, RightResult>& right_outcome_;
    BlockingLatch done_;
};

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
    if (worker != nullptr && worker->serves(pool)) {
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
