#pragma once

#include "module/numpy_access/registry_table.hpp"

namespace zorvane {

// The registry this module makes when no module of the process has made one
// yet: a new table whose entry points keep their own records. Ownership
// passes to the capsule that carries it, whose destructor is
// `release_own_registry_capsule`.
[[nodiscard]] ArrayBorrowTable* create_own_registry();

void free_own_registry(ArrayBorrowTable* table) noexcept;

void release_own_registry_capsule(PyObject* capsule) noexcept;

}  // namespace zorvane
