#pragma once

// The one exception type of the module: a failure it cannot continue from.
// It is raised only through raise_internal_failure, which writes the report
// first, and is caught only by the failure guard and the pool's task
// boundary.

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

    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] std::string take_message() noexcept { return std::move(message_); }
    [[nodiscard]] SourcePosition position() const noexcept { return position_; }

private:
    std::string message_;
    SourcePosition position_;
};

// Writes the failure report for `message` at `where`, then unwinds.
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

}  // namespace zorvane
