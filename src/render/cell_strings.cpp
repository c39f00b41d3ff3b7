#include "render/cell_strings.hpp"

#include <limits>

namespace zorvane {
namespace {

constexpr std::size_t max_allocation = std::numeric_limits<std::ptrdiff_t>::max();

}  // namespace

CellStrings::CellStrings(std::size_t row_pairs, std::size_t columns)
    : row_pairs_(row_pairs), columns_(columns) {
    // A row pair must be representable as one list of columns + 1 strings,
    // and the whole frame as one list.
    if (row_pairs != 0 && (columns >= max_allocation / sizeof(Cell) ||
                           columns + 1 > max_allocation / sizeof(Cell) / row_pairs)) {
        raise_capacity_overflow();
    }
    const std::size_t cells = row_pairs * columns;
    if (cells != 0) {
        cells_.reset(CheckedAllocator<Cell>().allocate(cells));
    }
}

}  // namespace zorvane
