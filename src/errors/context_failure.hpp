#pragma once

#include "errors/python_error.hpp"

#include <source_location>
#include <string_view>

namespace zorvane {

// Ends the call with the internal failure "{context}: {diagnostic form}".
[[noreturn]] void fail_with_context(std::string_view context, PythonError&& error,
                                    std::source_location where = std::source_location::current());

// The text that failure messages embed for a Python error: its type, its
// value and its traceback.
[[nodiscard]] std::string diagnostic_form(PythonError& error);

}  // namespace zorvane
