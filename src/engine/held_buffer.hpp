#pragma once

// A Python buffer (bytes, bytearray, memoryview, array.array, a NumPy
// array, anything with the buffer protocol) held for as long as the engine
// reads it: its exporter may neither free nor resize the memory meanwhile.
// Released exactly once, by its destructor.

#include "common/python_error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zorvane::engine {

class HeldBuffer {
public:
    // The C-contiguous buffer of `object`, of one-byte items or, where
    // `item_size` is 4, also of 32-bit integers; a TypeError naming `what`
    // for anything else.
    [[nodiscard]] static PyResult<HeldBuffer> acquire(BorrowedRef object, std::string_view what,
                                                      std::size_t item_size = 1);

    HeldBuffer(HeldBuffer&&) noexcept = default;
    HeldBuffer& operator=(HeldBuffer&&) noexcept = default;
    ~HeldBuffer() = default;

    [[nodiscard]] const std::uint8_t* bytes() const noexcept {
        return static_cast<const std::uint8_t*>(view_->buf);
    }
    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(view_->len); }

private:
    struct Release {
        void operator()(Py_buffer* view) const noexcept;
    };

    explicit HeldBuffer(std::unique_ptr<Py_buffer, Release> view) noexcept
        : view_(std::move(view)) {}

    // On the heap, so that moving the handle never moves the Py_buffer that
    // the exporter may point back to.
    std::unique_ptr<Py_buffer, Release> view_;
};

}  // namespace zorvane::engine
