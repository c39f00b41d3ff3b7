#pragma once

// The lowest piece of failure reporting: the report, the backtrace and the
// fatal messages all end up here, and it needs nothing of theirs.

#include <string_view>

namespace zorvane {

// Writes raw text to the process's standard error (file descriptor 2, not
// sys.stderr); failures to write are ignored.
void write_to_stderr(std::string_view text) noexcept;

}  // namespace zorvane
