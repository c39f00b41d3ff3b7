#pragma once

#include "common/python_error.hpp"
#include "module/cell_text/palette.hpp"

namespace zorvane {

// Copies the text of every item that iterating `rgb_lookup` yields. Any
// sequence of str is accepted, except a str itself.
[[nodiscard]] PyResult<Palette> extract_palette(BorrowedRef rgb_lookup);

}  // namespace zorvane
