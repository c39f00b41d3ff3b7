/*
 * Turns a Python buffer of colour keys into a KeyBuffer after checking its shape. acquire reads
 * width and rows, rejects an odd row count, takes the buffer as 4-byte items and requires exactly
 * width * rows * 4 bytes. The constructor then reads the keys in place, or copies them when the
 * buffer's address is not aligned for Key.
 */
#include "engine/key_buffer.hpp"

#include "common/read_in_turn.hpp"
#include "engine/arguments.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

namespace zorvane::engine {

KeyBuffer::KeyBuffer(HeldBuffer held, std::size_t width, std::size_t rows)
    : held_(std::move(held)), keys_(nullptr), width_(width), rows_(rows) {
    const std::uint8_t* bytes = held_.bytes();
    // Aligned memory is read directly, with no copy.
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(Key) == 0) {
        keys_ = reinterpret_cast<const Key*>(bytes);
    } else {
        // The copy has width * rows keys, which is held_.size() bytes, because acquire has already
        // checked that.
        aligned_.resize(width * rows);
        std::memcpy(aligned_.data(), bytes, held_.size());
        keys_ = aligned_.data();
    }
}

PyResult<KeyBuffer> KeyBuffer::acquire(BorrowedRef keys, BorrowedRef width_value,
                                       BorrowedRef rows_value) {
    PyResult<std::tuple<std::size_t, std::size_t>> sizes =
        read_in_turn([&] { return size_argument(width_value, "width", 1); },
                     [&] { return size_argument(rows_value, "rows", 0); });
    if (!sizes.ok()) {
        return std::move(sizes).error();
    }
    const auto [width, rows] = sizes.value();
    // Each text line takes two pixel rows, so rows = 5 is refused.
    if (rows % 2 != 0) {
        return value_error("rows must be even (two pixel rows a text line), not " +
                           std::to_string(rows));
    }
    PyResult<HeldBuffer> held = HeldBuffer::acquire(keys, "keys", sizeof(Key));
    if (!held.ok()) {
        return std::move(held).error();
    }
    // Empty on overflow. For example, width 3 and rows 2 need 24 bytes, and a buffer of any other
    // size is refused.
    const std::optional<std::size_t> bytes = checked_product(width, rows, sizeof(Key));
    if (!bytes || *bytes != held.value().size()) {
        return value_error("keys hold " + std::to_string(held.value().size()) + " bytes, not the " +
                           std::to_string(width) + " x " + std::to_string(rows) +
                           " x 4 of that size");
    }
    return KeyBuffer(std::move(held).value(), width, rows);
}

}  // namespace zorvane::engine
