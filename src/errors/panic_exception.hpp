#pragma once

#include "python/owned_ref.hpp"

namespace zorvane {

// The class PanicException, made on first use and kept for the process.
[[nodiscard]] BorrowedRef panic_exception_type();

// The class if it has been made already, else null. Never makes it: while
// the class does not exist, no PanicException can be pending either.
[[nodiscard]] BorrowedRef panic_exception_type_if_made() noexcept;

}  // namespace zorvane
