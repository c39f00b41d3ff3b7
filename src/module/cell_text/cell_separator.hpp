#pragma once

// What joins a cell's two colour texts: "{lower} on {upper}". The palette
// writes it after every entry, the result list sizes each str by it and
// chooses the str's kind by its widest character; all three read it here.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zorvane {

inline constexpr std::string_view cell_separator = " on ";

inline constexpr std::size_t cell_separator_length = cell_separator.size();

// The largest code point in the separator: a cell's str must be able to
// hold it even when both entries are empty.
inline constexpr char32_t cell_separator_max_char =
    static_cast<unsigned char>(*std::max_element(cell_separator.begin(), cell_separator.end()));

}  // namespace zorvane
