#pragma once

// Keys to the bytes a terminal draws them from: per text line, each cell a
// half block, "▄" in the lower pixel's colour over the upper pixel's
// colour; a cell whose lower pixel is transparent is "▀" in the upper
// pixel's colour, and one with both transparent a space, so that the
// terminal's own background shows where the picture has none. One SGR
// sequence opens each run of equal cells and a reset closes it; each line
// ends with a newline. These are the bytes Rich prints for the same cells.

#include "engine/picture_types.hpp"

#include <cstddef>

namespace zorvane::engine {

enum class CellCodes {
    none,       // the blocks alone
    truecolor,  // ESC[38;2;R;G;B;48;2;R;G;Bm
    fixed,      // ESC[38;5;N;48;5;Nm, or the standard codes below 16
};

// The most bytes lines of `width` cells can take, and the slack past the
// end that the writer's fixed-size copies may touch.
[[nodiscard]] std::size_t half_block_bound(std::size_t width, std::size_t lines) noexcept;

// Writes text lines [first, last) of `keys` at `out`; returns the end of
// what was written. `out` must hold half_block_bound(width, last - first).
char* write_half_blocks(KeyRows keys, std::size_t first, std::size_t last, CellCodes codes,
                        char* out) noexcept;

}  // namespace zorvane::engine
