#pragma once

#include "errors/python_error.hpp"
#include "numpy_access/borrow_table.hpp"

namespace zorvane {

// The process's borrow table: found on NumPy's multiarray module, or made
// and set there on first use. Cached once found.
[[nodiscard]] PyResult<const ArrayBorrowTable*> borrow_registry();

}  // namespace zorvane
