#pragma once

// The characters a half-block cell is drawn with, in the order the package
// names a cell's kind: a lower half block (the lower pixel shown), an upper
// half block (the lower pixel transparent), and a space (both transparent).
// The package takes them from the engine's BLOCKS, so that the text the
// engine writes and the text Rich draws agree.

#include <array>
#include <string_view>

namespace zorvane::engine {

inline constexpr char lower_half[] = "\u2584";
inline constexpr char upper_half[] = "\u2580";
inline constexpr char blank[] = " ";

inline constexpr std::array<std::string_view, 3> cell_glyphs = {lower_half, upper_half, blank};

}  // namespace zorvane::engine
