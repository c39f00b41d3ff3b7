#pragma once

#include "errors/python_error.hpp"

#include <string>
#include <string_view>

namespace zorvane {

// The qualified name of an object's type, for messages.
[[nodiscard]] std::string type_qualified_name(BorrowedRef object);

// TypeError "'{type}' object cannot be converted to '{target}'".
[[nodiscard]] PythonError conversion_error(BorrowedRef object, std::string_view target);

}  // namespace zorvane
