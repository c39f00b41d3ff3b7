/*
 * Fills one row pair of the frame from the image view: each column's upper and lower palette
 * values are read, checked against the palette size and stored as one cell. It is instantiated for
 * the three index widths so that the width dispatch in render_frame links.
 */
#include "common/internal_failure.hpp"
#include "module/render/render_frame.hpp"

#include <string>

namespace zorvane {
namespace {

// Kept cold and out of line so that the message is built only on failure; the defaulted location
// is taken at the call site, so the report names the check that failed.
[[noreturn, gnu::cold, gnu::noinline]] void index_out_of_bounds(
    std::size_t len, std::uint64_t index,
    std::source_location where = std::source_location::current()) {
    raise_internal_failure("index out of bounds: the len is " + std::to_string(len) +
                               " but the index is " + std::to_string(index),
                           where);
}

}  // namespace

template <class Index>
void render_row_pair(const ImageView& view, std::uint64_t palette_size, std::uint64_t lower_row,
                     std::span<Cell<Index>> cells) {
    const std::byte* upper_row = view.row(lower_row - 1);
    const std::byte* lower_row_start = view.row(lower_row);
    for (std::size_t x = 0; x < cells.size(); ++x) {
        // Upper before lower: the first bad lookup in output order decides
        // the message, and its position tells which pixel it was.
        const std::uint64_t upper = view.element_in(upper_row, x);
        if (upper >= palette_size) [[unlikely]] {
            index_out_of_bounds(palette_size, upper);
        }
        const std::uint64_t lower = view.element_in(lower_row_start, x);
        if (lower >= palette_size) [[unlikely]] {
            index_out_of_bounds(palette_size, lower);
        }
        // The narrowing cannot lose bits: both values are below palette_size, and Index is wide
        // enough for that size, e.g. a palette of 256 gives uint8_t and values up to 255.
        cells[x] = Cell<Index>{static_cast<Index>(lower), static_cast<Index>(upper)};
    }
}

// One instantiation per IndexWidth, matching the types with_index_type passes.
template void render_row_pair(const ImageView&, std::uint64_t, std::uint64_t,
                              std::span<Cell<std::uint8_t>>);
template void render_row_pair(const ImageView&, std::uint64_t, std::uint64_t,
                              std::span<Cell<std::uint16_t>>);
template void render_row_pair(const ImageView&, std::uint64_t, std::uint64_t,
                              std::span<Cell<std::uint32_t>>);

}  // namespace zorvane
