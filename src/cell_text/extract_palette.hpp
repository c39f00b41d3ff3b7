#pragma once

#include "cell_text/palette.hpp"
#include "errors/python_error.hpp"

namespace zorvane {

// Copies the text of every item that iterating `rgb_lookup` yields. Any
// sequence of str is accepted, except a str itself.
[[nodiscard]] PyResult<Palette> extract_palette(BorrowedRef rgb_lookup);

}  // namespace zorvane
