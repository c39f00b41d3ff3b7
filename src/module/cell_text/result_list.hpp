#pragma once

#include "common/owned_ref.hpp"
#include "module/cell_text/palette.hpp"
#include "module/render/cell_index_pairs.hpp"

namespace zorvane {

// The Python list of the frame's strings, in order: each cell a fresh str
// "{lower} on {upper}", each row pair closed by "\n". Consumes the cells.
[[nodiscard]] OwnedRef make_result_list(CellIndexPairs&& cells, const Palette& palette);

}  // namespace zorvane
