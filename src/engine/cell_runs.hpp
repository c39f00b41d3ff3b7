#pragma once

// The runs of equal cells a Rich renderable draws a picture with: one
// Segment per run, one line break per text line.

#include "engine/picture_types.hpp"

#include <cstdint>
#include <vector>

namespace zorvane::engine {

// A cell as one number: its lower key above its upper key.
using CellPair = std::int64_t;
// In the run list, where a text line ends.
inline constexpr CellPair line_end = -1;

[[nodiscard]] inline CellPair cell_pair(Key lower, Key upper) noexcept {
    constexpr std::int64_t mask = (std::int64_t{1} << key_bits) - 1;
    return ((std::int64_t{lower} & mask) << key_bits) | (std::int64_t{upper} & mask);
}

struct CellRuns {
    // Per run, line by line, its cells' pair; line_end after each line.
    std::vector<CellPair> pairs;
    // The runs longer than one cell: (place in `pairs`, cells), flattened.
    std::vector<std::int64_t> long_runs;
};

[[nodiscard]] CellRuns cell_runs(KeyRows keys);

}  // namespace zorvane::engine
