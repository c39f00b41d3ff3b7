#pragma once

// The public fields of NumPy's array object and dtype descriptor, as NumPy's
// C API lays them out. NumPy is never linked or included: the module reads
// these fields directly.

#include "common/compat.hpp"

#include <cstddef>
#include <cstring>

namespace zorvane {

struct ArrayObjectFields {
    PyObject_HEAD char* data;
    int nd;
    Py_ssize_t* dimensions;
    Py_ssize_t* strides;  // bytes
    PyObject* base;
    PyObject* descr;
    int flags;
};

inline constexpr int array_writeable_flag = 0x0400;

// NumPy's type number for a 64-bit signed integer: `long` where that is 64
// bits wide, `long long` elsewhere.
inline constexpr int int64_type_number = sizeof(long) == 8 ? 7 : 9;

[[nodiscard]] inline ArrayObjectFields& array_fields(PyObject* array) noexcept {
    return *reinterpret_cast<ArrayObjectFields*>(array);
}

// The element size of a dtype descriptor. NumPy 2 widened the field and
// moved it behind a 64-bit flags word.
[[nodiscard]] inline std::size_t descriptor_item_size(PyObject* descr, bool numpy2) noexcept {
    const auto* bytes = reinterpret_cast<const std::byte*>(descr);
    // PyObject_HEAD, typeobj, four chars, type_num: 16 + 8 + 4 + 4.
    constexpr std::size_t after_type_number = sizeof(PyObject) + sizeof(void*) + 4 + 4;
    if (numpy2) {
        Py_ssize_t size;
        std::memcpy(&size, bytes + after_type_number + 8, sizeof size);
        return size < 0 ? 0 : static_cast<std::size_t>(size);
    }
    int size;
    std::memcpy(&size, bytes + after_type_number, sizeof size);
    return size < 0 ? 0 : static_cast<std::size_t>(size);
}

}  // namespace zorvane
