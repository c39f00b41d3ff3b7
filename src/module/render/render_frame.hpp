#pragma once

#include "module/render/cell_index_pairs.hpp"
#include "module/render/image_view.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorvane {

// Rendering needs of the palette only its size: a cell is kept as its two
// palette values, checked against it, and turned into text later, by whoever
// knows what the entries look like.

// Renders the row pair whose lower row is `lower_row` (odd, below the view's
// row count) into `cells`, which holds one slot per column. `Index` is wide
// enough for every value below `palette_size`.
template <class Index>
void render_row_pair(const ImageView& view, std::uint64_t palette_size, std::uint64_t lower_row,
                     std::span<Cell<Index>> cells);

// Renders every row pair of the frame. A palette value out of range ends the
// call with an internal failure naming the first bad lookup in output order.
// The caller holds the interpreter lock throughout and sleeps with it while
// the workers render: that keeps the view's memory (a NumPy array's buffer)
// from being resized or freed by Python code under them.
[[nodiscard]] CellIndexPairs render_frame(const ImageView& view, std::size_t palette_size);

}  // namespace zorvane
