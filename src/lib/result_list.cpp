/*
 * Builds the call's result list. make_result_list sizes the list to the frame's string count, then
 * fills each row pair with one fresh str per cell followed by a shared newline str. cell_string
 * makes each str in the wider of its two entries' widths. fill_cell copies the lower text, the
 * separator and the upper text straight into that str's data.
 */
#include "lib/result_list.hpp"

#include "errors/api_failure.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zorvane {
namespace {

template <class Unit>
constexpr Unit separator[4] = {' ', 'o', 'n', ' '};

template <class Unit>
void fill_cell(void* target, const Palette& palette, const PaletteEntry& lower,
               const PaletteEntry& upper, TextWidth width) {
    auto* out = static_cast<Unit*>(target);
    std::memcpy(out, palette.text(lower, width), lower.length * sizeof(Unit));
    out += lower.length;
    std::memcpy(out, separator<Unit>, sizeof separator<Unit>);
    out += 4;
    std::memcpy(out, palette.text(upper, width), upper.length * sizeof(Unit));
}

// One fresh str, written once, straight from the two palette entries.
OwnedRef cell_string(const Palette& palette, Cell cell) {
    const PaletteEntry& lower = palette[cell.lower];
    const PaletteEntry& upper = palette[cell.upper];
    // The maximum must cover 'o', the largest separator character, so a cell of two empty entries
    // is still a valid str.
    const char32_t max_char = std::max({lower.max_char, upper.max_char, char32_t{'o'}});
    OwnedRef text = require_object(
        PyUnicode_New(static_cast<Py_ssize_t>(lower.length + 4 + upper.length), max_char));
    void* data = PyUnicode_DATA(text.get());
    // The str's kind follows the wider entry, so the narrower entry's text is requested in that
    // width too.
    switch (std::max(lower.width, upper.width)) {
    case TextWidth::one:
        fill_cell<std::uint8_t>(data, palette, lower, upper, TextWidth::one);
        break;
    case TextWidth::two:
        fill_cell<std::uint16_t>(data, palette, lower, upper, TextWidth::two);
        break;
    case TextWidth::four:
        fill_cell<std::uint32_t>(data, palette, lower, upper, TextWidth::four);
        break;
    }
    return text;
}

}  // namespace

OwnedRef make_result_list(CellStrings&& cells, const Palette& palette) {
    const CellStrings frame = std::move(cells);
    OwnedRef list = require_object(PyList_New(static_cast<Py_ssize_t>(frame.string_count())));
    if (frame.row_pairs() == 0) {
        return list;
    }
    OwnedRef newline = require_object(PyUnicode_FromStringAndSize("\n", 1));
    Py_ssize_t index = 0;
    for (std::size_t pair = 0; pair < frame.row_pairs(); ++pair) {
        for (Cell cell : frame.row_pair(pair)) {
            // PyList_SET_ITEM takes over the released reference and does no bounds check, so index
            // must stay below string_count().
            PyList_SET_ITEM(list.get(), index++, cell_string(palette, cell).release());
        }
        // Every row pair ends with the same newline str; Py_NewRef gives each slot its own
        // reference.
        PyList_SET_ITEM(list.get(), index++, Py_NewRef(newline.get()));
    }
    return list;
}

}  // namespace zorvane
