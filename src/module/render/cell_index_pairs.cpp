#include "module/render/cell_index_pairs.hpp"

#include <limits>

namespace zorvane {
namespace {

constexpr std::size_t max_allocation = std::numeric_limits<std::ptrdiff_t>::max();

// A row pair must be representable as one list of columns + 1 strings, and
// the whole frame as one list of pointers.
constexpr std::size_t max_strings = max_allocation / sizeof(void*);

}  // namespace

CellIndexPairs::CellIndexPairs(std::size_t row_pairs, std::size_t columns, IndexWidth width)
    : row_pairs_(row_pairs), columns_(columns), width_(width) {
    if (row_pairs != 0 && (columns >= max_strings || columns + 1 > max_strings / row_pairs)) {
        raise_capacity_overflow();
    }
    const std::size_t cell_bytes =
        with_index_type(width, [](auto index) { return sizeof(Cell<decltype(index)>); });
    const std::size_t cells = row_pairs * columns;
    if (cells != 0) {
        // Words, so that every index width is aligned.
        const std::size_t words =
            (cells * cell_bytes + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
        storage_.reset(
            reinterpret_cast<std::byte*>(CheckedAllocator<std::uint32_t>().allocate(words)));
    }
}

}  // namespace zorvane
