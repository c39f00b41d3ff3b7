#pragma once

// The one exception type of the module: a failure it cannot continue from.
// It is raised only through raise_internal_failure, which writes the failure
// report to the process's standard error first, and is caught only by the
// failure guard of an entry from the interpreter and by the pool's task
// boundary. The few situations where no exception can be raised safely any
// more end the process instead (the abort_on_* functions).

#include <cstdint>
#include <source_location>
#include <string>

namespace zorvane {

struct SourcePosition {
    const char* file;
    std::uint32_t line;
    std::uint32_t column;

    static SourcePosition from(const std::source_location& where) noexcept {
        return {where.file_name(), where.line(), where.column()};
    }
};

class InternalFailure {
public:
    InternalFailure(std::string message, SourcePosition position) noexcept
        : message_(std::move(message)), position_(position) {}

    [[nodiscard]] std::string take_message() noexcept { return std::move(message_); }
    [[nodiscard]] SourcePosition position() const noexcept { return position_; }

private:
    std::string message_;
    SourcePosition position_;
};

// Writes the failure report for `message` at `where`, then unwinds. A
// failure raised while another one unwinds on this thread (a release step
// failed) ends the process after a report with a full backtrace.
[[noreturn]] void raise_internal_failure(
    std::string message, std::source_location where = std::source_location::current());

// Unwinds again with a failure caught earlier (on this or another thread);
// its report was written when it was first raised.
[[noreturn]] void resume_internal_failure(InternalFailure&& failure);

// The catching side of an unwind: the guard and the task boundary call this
// once for each failure they catch, so the thread counts as unwinding no more.
void note_internal_failure_caught() noexcept;

// True while a failure unwinds on this thread.
[[nodiscard]] bool internal_failure_unwinding() noexcept;

// True while this thread is writing a failure report.
[[nodiscard]] bool writing_failure_report() noexcept;

// A C++ exception that is not ours reached a guard or a task boundary.
[[noreturn]] void abort_on_foreign_exception() noexcept;

// The guard could not hand its result or error to the interpreter: the
// exception itself could not be made. There is no way left to tell the
// caller.
[[noreturn]] void abort_on_failure_at_boundary(
    std::source_location where = std::source_location::current()) noexcept;

// Something escaped the failure guard towards the interpreter.
[[noreturn]] void abort_on_escape_from_guard() noexcept;

}  // namespace zorvane
