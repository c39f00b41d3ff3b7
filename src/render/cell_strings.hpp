#pragma once

// The rendered frame before it becomes a Python list. A cell string is
// "{lower entry} on {upper entry}", so a cell is kept as its two checked
// palette values and its text is written only once, straight into the final
// str. Each row pair's closing newline entry is implied.

#include "errors/allocation.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zorvane {

struct Cell {
    std::uint32_t lower;
    std::uint32_t upper;
};

class CellStrings {
public:
    CellStrings() = default;

    // Storage for every cell of the frame, uninitialised; the renderer fills
    // each row pair exactly once.
    CellStrings(std::size_t row_pairs, std::size_t columns);

    [[nodiscard]] std::size_t row_pairs() const noexcept { return row_pairs_; }
    [[nodiscard]] std::size_t columns() const noexcept { return columns_; }

    // Number of strings: every cell plus one newline entry per row pair.
    [[nodiscard]] std::size_t string_count() const noexcept { return row_pairs_ * (columns_ + 1); }

    [[nodiscard]] std::span<Cell> row_pair(std::size_t pair) noexcept {
        return {cells_.get() + pair * columns_, columns_};
    }
    [[nodiscard]] std::span<const Cell> row_pair(std::size_t pair) const noexcept {
        return {cells_.get() + pair * columns_, columns_};
    }

private:
    struct Release {
        void operator()(Cell* cells) const noexcept {
            CheckedAllocator<Cell>().deallocate(cells, 0);
        }
    };

    std::size_t row_pairs_ = 0;
    std::size_t columns_ = 0;
    std::unique_ptr<Cell[], Release> cells_;
};

}  // namespace zorvane
