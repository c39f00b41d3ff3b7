#pragma once

// The rendered frame before it becomes a Python list. A cell string is
// "{lower entry} on {upper entry}", so a cell is kept as its two checked
// palette values and its text is written only once, straight into the final
// str. Each row pair's closing newline entry is implied.
//
// Palette values are stored as narrow as the palette allows (one byte each
// for up to 256 entries), so the frame costs a small fraction of the strs it
// becomes.

#include "common/allocation.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zorvane {

template <class Index>
struct Cell {
    Index lower;
    Index upper;
};

enum class IndexWidth : std::uint8_t { one, two, four };

[[nodiscard]] constexpr IndexWidth index_width_for(std::size_t palette_size) noexcept {
    return palette_size <= 0x100     ? IndexWidth::one
           : palette_size <= 0x10000 ? IndexWidth::two
                                     : IndexWidth::four;
}

// Calls `action` with a value of the index type that `width` stands for,
// so that the per-cell loops are compiled once per width.
template <class Action>
decltype(auto) with_index_type(IndexWidth width, Action&& action) {
    switch (width) {
    case IndexWidth::one:
        return action(std::uint8_t{});
    case IndexWidth::two:
        return action(std::uint16_t{});
    case IndexWidth::four:
        break;
    }
    return action(std::uint32_t{});
}

class CellIndexPairs {
public:
    CellIndexPairs() = default;

    // Storage for every cell of the frame, uninitialised; the renderer fills
    // each row pair exactly once.
    CellIndexPairs(std::size_t row_pairs, std::size_t columns, IndexWidth width);

    [[nodiscard]] std::size_t row_pairs() const noexcept { return row_pairs_; }
    [[nodiscard]] std::size_t columns() const noexcept { return columns_; }
    [[nodiscard]] IndexWidth index_width() const noexcept { return width_; }

    // Number of strings: every cell plus one newline entry per row pair.
    [[nodiscard]] std::size_t string_count() const noexcept { return row_pairs_ * (columns_ + 1); }

    // The cells of one row pair: written once by the renderer, read by the
    // result list.
    template <class Index>
    [[nodiscard]] std::span<Cell<Index>> row_pair(std::size_t pair) noexcept {
        return {reinterpret_cast<Cell<Index>*>(storage_.get()) + pair * columns_, columns_};
    }
    template <class Index>
    [[nodiscard]] std::span<const Cell<Index>> row_pair(std::size_t pair) const noexcept {
        return {reinterpret_cast<const Cell<Index>*>(storage_.get()) + pair * columns_, columns_};
    }

private:
    struct Release {
        void operator()(std::byte* storage) const noexcept {
            CheckedAllocator<std::uint32_t>().deallocate(reinterpret_cast<std::uint32_t*>(storage),
                                                         0);
        }
    };

    std::size_t row_pairs_ = 0;
    std::size_t columns_ = 0;
    IndexWidth width_ = IndexWidth::one;
    std::unique_ptr<std::byte[], Release> storage_;
};

}  // namespace zorvane
