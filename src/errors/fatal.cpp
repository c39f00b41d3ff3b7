/*
 * Final messages written to standard error just before the process aborts, one function for each
 * of three cases where unwinding cannot go on.
 */
#include "errors/fatal.hpp"

#include "errors/backtrace.hpp"
#include "errors/failure_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvane {

void abort_on_foreign_exception() noexcept {
    write_to_stderr(
        "fatal runtime error: a foreign C++ exception reached zorvane's boundary and cannot "
        "be caught there\n");
    std::abort();
}

void abort_on_escape_from_guard() noexcept {
    write_to_stderr("\nthread '<unnamed>' panicked:\npanic in a function that cannot unwind\n");
    write_to_stderr("stack backtrace:\n");
    // Always the full trace, whatever ZORVANE_BACKTRACE says.
    write_backtrace(true);
    write_to_stderr("thread caused non-unwinding panic. aborting.\n");
    std::abort();
}

void abort_on_failure_while_reporting(std::string_view message, SourcePosition position) noexcept {
    // Kept free of allocation: memory may be what failed.
    char line[32];
    write_to_stderr("panicked at ");
    write_to_stderr(position.file == nullptr ? "<unknown>" : position.file);
    // At most 24 characters plus the terminator, from two numbers of up to ten digits and four
    // other characters, so the buffer never truncates.
    std::snprintf(line, sizeof line, ":%u:%u:\n", position.line, position.column);
    write_to_stderr(line);
    write_to_stderr(message);
    write_to_stderr("\nthread panicked while processing panic. aborting.\n");
    std::abort();
}

}  // namespace zorvane
