#pragma once

#include "common/python_error.hpp"

namespace zorvane {

// Adds the module's one function and lists it in `__all__`.
[[nodiscard]] PyResult<Done> register_function(BorrowedRef module);

}  // namespace zorvane
