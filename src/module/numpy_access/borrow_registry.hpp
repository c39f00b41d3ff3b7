#pragma once

#include "common/python_error.hpp"
#include "module/numpy_access/registry_table.hpp"

namespace zorvane {

// The table of the process's borrow registry: found on NumPy's multiarray
// module, or made there (own_registry.hpp) on first use. Cached once found.
[[nodiscard]] PyResult<const ArrayBorrowTable*> borrow_registry();

}  // namespace zorvane
