#pragma once

#include <functional>
#include <optional>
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

}  // namespace zorvane::pool
