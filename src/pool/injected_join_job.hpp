#pragma once

#include "pool/blocking_latch.hpp"
#include "pool/job.hpp"
#include "pool/join_on_worker.hpp"
#include "pool/sharing.hpp"
#include "pool/task_outcome.hpp"
#include "pool/worker_thread.hpp"

namespace zorvane::pool {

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

}  // namespace zorvane::pool
