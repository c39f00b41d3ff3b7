#pragma once

#include "python/owned_ref.hpp"

namespace zorvane {

// "__name__" and "__all__" as interned str, made once per process.
[[nodiscard]] BorrowedRef name_attribute();
[[nodiscard]] BorrowedRef all_attribute();

}  // namespace zorvane
