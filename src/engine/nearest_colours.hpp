#pragma once

// The nearest-colour tables of the fixed systems, compiled in from
// nearest_colours.bin (made by scripts/nearest_colour_tables.py, which
// measures by CIEDE2000 and takes a while, so it is not done at run time).

#include "engine/picture_types.hpp"
#include "engine/terminal_palette.hpp"

#include <cstdint>

namespace zorvane::engine {

// The 256-colour table, then the 16-colour one.
extern const std::uint8_t nearest_colour_numbers[2 * table_cells];

// The table of `system`, a fixed one: its nearest colour number per cell.
[[nodiscard]] inline const std::uint8_t* nearest_numbers_of(ColourSystem system) noexcept {
    return nearest_colour_numbers + (system == ColourSystem::standard16 ? table_cells : 0);
}

}  // namespace zorvane::engine
