#pragma once

#include "python/owned_ref.hpp"
#include "render/cell_index_pairs.hpp"
#include "render/palette.hpp"

namespace zorvane {

// The Python list of the frame's strings, in order: each cell a fresh str
// "{lower} on {upper}", each row pair closed by "\n". Consumes the cells.
[[nodiscard]] OwnedRef make_result_list(CellIndexPairs&& cells, const Palette& palette);

}  // namespace zorvane
