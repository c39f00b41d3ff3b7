#include "module/cell_text/result_list.hpp"

#include "common/python_error.hpp"
#include "module/cell_text/cell_separator.hpp"
#include "module/cell_text/copy_short.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zorvane {
namespace {

// One fresh str, written once, straight from the two palette entries.
// Inlined into the list loop: a call per cell costs as much as the copies.
[[gnu::always_inline]] inline PyObject* mixed_cell_string(const PaletteEntry& lower,
                                                          const PaletteEntry& upper) {
    const TextWidth width = std::max(lower.width, upper.width);
    const auto unit_shift = static_cast<unsigned>(width);  // 1, 2 or 4 bytes
    const std::size_t lower_units = lower.length + cell_separator_length;
    PyObject* text =
        PyUnicode_New(static_cast<Py_ssize_t>(lower_units + upper.length),
                      std::max({lower.max_char, upper.max_char, cell_separator_max_char}));
    if (text == nullptr) [[unlikely]] {
        api_call_failed();
    }
    auto* data = static_cast<std::byte*>(PyUnicode_DATA(text));
    const auto index = static_cast<std::size_t>(width);
    copy_short(data, lower.with_separator[index], lower_units << unit_shift);
    copy_short(data + (lower_units << unit_shift), upper.with_separator[index],
               upper.length << unit_shift);
    return text;
}

// The common case, a palette of plain ASCII texts: every cell is a compact
// ASCII str, whose characters follow its header. `copy` moves one entry's
// text.
static_assert(cell_separator_max_char < 0x80, "an ASCII palette must give ASCII cells");

template <auto copy>
[[gnu::always_inline]] inline PyObject* ascii_cell_string(const PaletteEntry& lower,
                                                          const PaletteEntry& upper) {
    const std::size_t lower_units = lower.length + cell_separator_length;
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(lower_units + upper.length), 0x7f);
    if (text == nullptr) [[unlikely]] {
        api_call_failed();
    }
    auto* data = reinterpret_cast<std::byte*>(reinterpret_cast<PyASCIIObject*>(text) + 1);
    copy(data, lower.with_separator[0], lower_units);
    copy(data + lower_units, upper.with_separator[0], upper.length);
    return text;
}

// Texts of 8 to 28 characters ("rgb(r,g,b)" and most colour codes): every
// copy, with or without the separator, is 8 to 32 bytes.
constexpr std::size_t branch_free_shortest = 8;
constexpr std::size_t branch_free_longest = 32 - cell_separator_length;

template <class Index, auto cell_string>
void fill_list(PyObject* list, const CellIndexPairs& frame, const Palette& palette) {
    OwnedRef newline = require_object(PyUnicode_FromStringAndSize("\n", 1));
    Py_ssize_t item = 0;
    for (std::size_t pair = 0; pair < frame.row_pairs(); ++pair) {
        for (const Cell<Index> cell : frame.row_pair<Index>(pair)) {
            PyList_SET_ITEM(list, item++, cell_string(palette[cell.lower], palette[cell.upper]));
        }
        PyList_SET_ITEM(list, item++, Py_NewRef(newline.get()));
    }
}

}  // namespace

OwnedRef make_result_list(CellIndexPairs&& cells, const Palette& palette) {
    const CellIndexPairs frame = std::move(cells);
    OwnedRef list = require_object(PyList_New(static_cast<Py_ssize_t>(frame.string_count())));
    if (frame.row_pairs() != 0) {
        with_index_type(frame.index_width(), [&](auto index) {
            using Index = decltype(index);
            if (palette.all_ascii() &&
                palette.lengths_within(branch_free_shortest, branch_free_longest)) {
                fill_list<Index, ascii_cell_string<copy_8_to_32>>(list.get(), frame, palette);
            } else if (palette.all_ascii()) {
                fill_list<Index, ascii_cell_string<copy_short>>(list.get(), frame, palette);
            } else {
                fill_list<Index, mixed_cell_string>(list.get(), frame, palette);
            }
        });
    }
    return list;
}

}  // namespace zorvane
