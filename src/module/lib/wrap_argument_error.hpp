#pragma once

#include "common/python_error.hpp"

#include <string_view>

namespace zorvane {

// A TypeError from converting an argument is raised again with the
// argument's name in front; any other error passes unchanged.
[[nodiscard]] PythonError wrap_argument_error(std::string_view parameter, PythonError&& error);

}  // namespace zorvane
