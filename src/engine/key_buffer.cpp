#include "engine/key_buffer.hpp"

#include "engine/arguments.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace zorvane::engine {

KeyBuffer::KeyBuffer(HeldBuffer held, std::size_t width, std::size_t rows)
    : held_(std::move(held)), keys_(nullptr), width_(width), rows_(rows) {
    const std::uint8_t* bytes = held_.bytes();
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(Key) == 0) {
        keys_ = reinterpret_cast<const Key*>(bytes);
    } else {
        aligned_.resize(width * rows);
        std::memcpy(aligned_.data(), bytes, held_.size());
        keys_ = aligned_.data();
    }
}

PyResult<KeyBuffer> KeyBuffer::acquire(BorrowedRef keys, BorrowedRef width_value,
                                       BorrowedRef rows_value) {
    PyResult<std::size_t> width = size_argument(width_value, "width", 1);
    if (!width.ok()) {
        return std::move(width).error();
    }
    PyResult<std::size_t> rows = size_argument(rows_value, "rows", 0);
    if (!rows.ok()) {
        return std::move(rows).error();
    }
    if (rows.value() % 2 != 0) {
        return value_error("rows must be even (two pixel rows a text line), not " +
                           std::to_string(rows.value()));
    }
    PyResult<HeldBuffer> held = HeldBuffer::acquire(keys, "keys", sizeof(Key));
    if (!held.ok()) {
        return std::move(held).error();
    }
    const std::optional<std::size_t> bytes =
        checked_product(width.value(), rows.value(), sizeof(Key));
    if (!bytes || *bytes != held.value().size()) {
        return value_error("keys hold " + std::to_string(held.value().size()) + " bytes, not the " +
                           std::to_string(width.value()) + " x " + std::to_string(rows.value()) +
                           " x 4 of that size");
    }
    return KeyBuffer(std::move(held).value(), width.value(), rows.value());
}

}  // namespace zorvane::engine
