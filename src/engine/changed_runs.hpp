#pragma once

// What turns a frame of half blocks already on the screen into the next,
// found on the keys of both: per text line, the cells from the first that
// differs to the last, written in the new frame's runs (an SGR sequence
// opens the first of them whatever came before it, a reset closes the
// last), the cursor moved to them and back below the frame. A line that is
// the same is not written at all.

#include "engine/half_block_writer.hpp"
#include "engine/picture_types.hpp"

#include <cstddef>
#include <string>

namespace zorvane::engine {

// The bytes that draw `after` over `before` (of the same size), the frame
// drawn `left` columns in from the margin and the cursor at the start of
// the line below it, where it is left. Empty when nothing changed.
[[nodiscard]] std::string changed_runs(KeyRows before, KeyRows after, CellCodes codes,
                                       std::size_t left);

}  // namespace zorvane::engine
