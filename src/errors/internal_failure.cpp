#include "errors/internal_failure.hpp"

#include "errors/failure_report.hpp"

#include <cstdlib>

namespace zorvane {
namespace {

// Failures raised on this thread and not yet caught.
thread_local unsigned failures_unwinding = 0;

}  // namespace

void raise_internal_failure(std::string message, std::source_location where) {
    const SourcePosition position = SourcePosition::from(where);
    // A second failure while one unwinds means a release step failed: the
    // state of the call can no longer be trusted, so the process ends here.
    const bool already_unwinding = failures_unwinding > 0;
    write_failure_report(message, position, already_unwinding);
    if (already_unwinding) {
        std::abort();
    }
    ++failures_unwinding;
    throw InternalFailure(std::move(message), position);
}

void resume_internal_failure(InternalFailure&& failure) {
    ++failures_unwinding;
    throw std::move(failure);
}

void note_internal_failure_caught() noexcept {
    if (failures_unwinding > 0) {
        --failures_unwinding;
    }
}

bool internal_failure_unwinding() noexcept {
    return failures_unwinding > 0;
}

}  // namespace zorvane
