#pragma once

// `theimage` once accepted: a strong reference to the array plus one shared
// read borrow of it in the process's borrow registry. Both are given up
// together, exactly once, when the handle is released or destroyed.

#include "common/python_error.hpp"
#include "module/numpy_access/registry_table.hpp"
#include "module/render/image_view.hpp"

namespace zorvane {

class ReadonlyImage {
public:
    ReadonlyImage(OwnedRef array, const ArrayBorrowTable* registry) noexcept
        : array_(std::move(array)), registry_(registry) {}
    ReadonlyImage(ReadonlyImage&& other) noexcept = default;
    ReadonlyImage& operator=(ReadonlyImage&&) = delete;
    ReadonlyImage(const ReadonlyImage&) = delete;
    ReadonlyImage& operator=(const ReadonlyImage&) = delete;
    ~ReadonlyImage() { release(); }

    [[nodiscard]] BorrowedRef array() const noexcept { return array_.borrow(); }

    // The read borrow, then the array reference.
    void release() noexcept;

private:
    OwnedRef array_;
    const ArrayBorrowTable* registry_;
};

// Accepts a two-dimensional int64 NumPy array (or subclass) and borrows it
// for reading. Refusals are TypeErrors; a registry or NumPy out of reach ends
// the call as an internal failure.
[[nodiscard]] PyResult<ReadonlyImage> extract_image(BorrowedRef object);

// The view of the image as the array describes it now: Python code may have
// run since the image was extracted.
[[nodiscard]] ImageView image_view(const ReadonlyImage& image);

}  // namespace zorvane
