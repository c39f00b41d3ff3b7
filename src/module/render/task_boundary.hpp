#pragma once

// How an internal failure crosses a pool task's boundary: caught on the
// worker (which then counts as unwinding no more and goes on serving), carried
// to the joining thread, and resumed there without a second report.

#include "common/internal_failure.hpp"

namespace zorvane {

struct RenderTaskBoundary {
    using Failure = InternalFailure;

    // Called inside the task boundary's catch block.
    static InternalFailure capture_current() noexcept {
        try {
            throw;
        } catch (InternalFailure& failure) {
            note_internal_failure_caught();
            return std::move(failure);
        } catch (...) {
            abort_on_foreign_exception();
        }
    }

    [[noreturn]] static void resume(InternalFailure&& failure) {
        resume_internal_failure(std::move(failure));
    }
};

}  // namespace zorvane
