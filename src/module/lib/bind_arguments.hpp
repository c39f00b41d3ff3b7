#pragma once

#include "common/python_error.hpp"

#include <array>

namespace zorvane {

inline constexpr const char* function_name = "_colour_strings_with_newlines_quibrel";

// The call's arguments by parameter: theimage, rgb_lookup. Borrowed from the
// call for its duration.
using BoundArguments = std::array<BorrowedRef, 2>;

// Binds a fast call's positional and keyword arguments, with CPython's
// messages for a badly formed call.
[[nodiscard]] PyResult<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs,
                                                      PyObject* kwnames);

}  // namespace zorvane
