#pragma once

// How a failure crosses from the thread it happened on to the thread that
// asked for the work (a pool task's boundary, or the interpreter lock taken
// back): an internal failure is resumed there without a second report,
// memory that could not be had becomes std::bad_alloc again, and the entry's
// guard turns either into a Python exception. Anything else ends the process.

#include "common/internal_failure.hpp"

#include <new>
#include <optional>

namespace zorvane {

struct CarriedFailure {
    struct Failure {
        std::optional<InternalFailure> internal;  // none: memory ran out
    };

    // Called inside the boundary's catch block; the thread then counts as
    // unwinding no more, and a pool worker goes on serving.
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

}  // namespace zorvane
