#pragma once

#include "numpy_access/borrow_table.hpp"

namespace zorvane {

// A new table whose entry points keep their own records, for when no module
// of the process has made one yet. Ownership passes to the capsule that
// carries it, whose destructor is `release_borrow_capsule`.
[[nodiscard]] ArrayBorrowTable* create_borrow_table();

void free_borrow_table(ArrayBorrowTable* table) noexcept;

void release_borrow_capsule(PyObject* capsule) noexcept;

}  // namespace zorvane
