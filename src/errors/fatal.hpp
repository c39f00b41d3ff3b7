#pragma once

// The few ways the module ends the process: only where no exception can be
// raised safely any more.

#include "errors/internal_failure.hpp"

#include <string_view>

namespace zorvane {

// A C++ exception that is not ours reached a guard or a task boundary.
[[noreturn]] void abort_on_foreign_exception() noexcept;

// Something escaped the failure guard towards the interpreter.
[[noreturn]] void abort_on_escape_from_guard() noexcept;

// A failure was raised while this thread was writing a report.
[[noreturn]] void abort_on_failure_while_reporting(std::string_view message,
                                                   SourcePosition position) noexcept;

}  // namespace zorvane
