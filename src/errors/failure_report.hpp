#pragma once

#include "errors/internal_failure.hpp"

#include <string_view>

namespace zorvane {

enum class BacktraceStyle { off, short_form, full };

// Writes a failure report to the process's standard error (file descriptor 2),
// serialised with every other report of the process.
void write_failure_report(std::string_view message, SourcePosition position,
                          bool force_full_backtrace) noexcept;

// True while this thread is writing a report.
[[nodiscard]] bool writing_failure_report() noexcept;

// Writes raw text to the process's standard error; failures are ignored.
void write_to_stderr(std::string_view text) noexcept;

}  // namespace zorvane
