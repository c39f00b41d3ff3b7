#pragma once

// How a failure inside a band crosses back to the thread that asked for
// the work: an internal failure is resumed there without a second report,
// memory that could not be had becomes std::bad_alloc again, and the entry's
// guard turns either into a Python exception.

#include "common/internal_failure.hpp"

#include <new>
#include <optional>

namespace zorvane::engine {

struct BandFailure {
    struct Failure {
        std::optional<InternalFailure> internal;
    };

    // Called inside the task boundary's catch block.
    static Failure capture_current() noexcept {
        try {
            throw;
        } catch (InternalFailure& failure) {
            note_internal_failure_caught();
            return {std::move(failure)};
        } catch (const std::bad_alloc&) {
            return {std::nullopt};
        } catch (...) {
            abort_on_foreign_exception();
        }
    }

    [[noreturn]] static void resume(Failure&& failure) {
        if (failure.internal) {
            resume_internal_failure(std::move(*failure.internal));
        }
        throw std::bad_alloc();
    }
};

}  // namespace zorvane::engine
