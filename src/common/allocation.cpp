/*
 * Turns a memory request that could not be met, or a size too large to compute, into an internal
 * failure, unless raising is impossible here.
 */
#include "common/allocation.hpp"

#include "common/internal_failure.hpp"
#include "common/write_to_stderr.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvane {

void raise_allocation_failure(std::size_t bytes, std::source_location where) {
    // Raising while a report is written or a failure unwinds would end the process anyway, so it
    // ends now.
    if (writing_failure_report() || internal_failure_unwinding()) {
        // No exception can be raised safely here: give up at once.
        char text[64];
        // Stack buffer only: heap memory may be what ran out. The longest message, with a 20-digit
        // size, needs 55 bytes.
        std::snprintf(text, sizeof text, "memory allocation of %zu bytes failed\n", bytes);
        write_to_stderr(text);
        std::abort();
    }
    raise_internal_failure("memory allocation of " + std::to_string(bytes) + " bytes failed",
                           where);
}

void raise_capacity_overflow(std::source_location where) {
    raise_internal_failure("capacity overflow", where);
}

}  // namespace zorvane
