#pragma once

// Colour keys handed in from Python: a buffer of width * rows native 32-bit
// keys (the bytes the engine made, or an int32 array), rows even.

#include "engine/held_buffer.hpp"
#include "engine/picture_types.hpp"

#include <vector>

namespace zorvane::engine {

class KeyBuffer {
public:
    // Checks the sizes against the buffer before anything is read.
    [[nodiscard]] static PyResult<KeyBuffer> acquire(BorrowedRef keys, BorrowedRef width,
                                                     BorrowedRef rows);

    [[nodiscard]] KeyRows rows() const noexcept { return {keys_, width_, rows_}; }
    [[nodiscard]] std::size_t count() const noexcept { return width_ * rows_; }

private:
    KeyBuffer(HeldBuffer held, std::size_t width, std::size_t rows);

    HeldBuffer held_;
    // A copy, only when the buffer's keys are not aligned (a memoryview slice).
    std::vector<Key> aligned_;
    const Key* keys_;
    std::size_t width_;
    std::size_t rows_;
};

}  // namespace zorvane::engine
