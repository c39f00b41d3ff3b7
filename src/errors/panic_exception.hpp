#pragma once

#include "python/owned_ref.hpp"

namespace zorvane {

// The class PanicException, made on first use and kept for the process.
[[nodiscard]] BorrowedRef panic_exception_type();

}  // namespace zorvane
