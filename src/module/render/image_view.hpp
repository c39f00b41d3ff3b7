#pragma once

// A read-only two-dimensional view of 64-bit palette indices in someone
// else's memory. Elements are addressed by byte strides, so any layout that
// NumPy can describe (reversed, broadcast, packed records, odd offsets) reads
// the values NumPy shows; loads tolerate any alignment.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvane {

struct ImageView {
    std::size_t rows = 0;
    std::size_t cols = 0;
    const std::byte* origin = nullptr;  // element (0, 0)
    std::ptrdiff_t row_stride = 0;      // bytes, either sign, may be zero
    std::ptrdiff_t col_stride = 0;      // bytes, either sign, may be zero

    [[nodiscard]] const std::byte* row(std::size_t r) const noexcept {
        return origin + static_cast<std::ptrdiff_t>(r) * row_stride;
    }

    [[nodiscard]] std::uint64_t element_in(const std::byte* row_start,
                                           std::size_t c) const noexcept {
        std::uint64_t value;
        std::memcpy(&value, row_start + static_cast<std::ptrdiff_t>(c) * col_stride, sizeof value);
        return value;
    }
};

}  // namespace zorvane
