#pragma once

// NumPy's C API table, read from the `_ARRAY_API` capsule of its multiarray
// module once per process.

#include "common/python_error.hpp"

#include <string>

namespace zorvane {

class NumpyApi {
public:
    explicit NumpyApi(void** table) noexcept : table_(table) {}

    [[nodiscard]] PyTypeObject* array_type() const noexcept {
        return static_cast<PyTypeObject*>(table_[2]);
    }
    [[nodiscard]] PyObject* descr_from_type(int type_number) const noexcept {
        return reinterpret_cast<PyObject* (*)(int)>(table_[45])(type_number);
    }
    [[nodiscard]] bool equivalent_types(PyObject* first, PyObject* second) const noexcept {
        return reinterpret_cast<unsigned char (*)(PyObject*, PyObject*)>(table_[182])(first,
                                                                                      second) != 0;
    }

private:
    void** table_;
};

// Where NumPy keeps its core, "numpy._core" from version 2 on, "numpy.core"
// before; computed once per process.
struct NumpyLayout {
    std::string multiarray_module;
    bool numpy2;
};

[[nodiscard]] PyResult<const NumpyLayout*> numpy_layout();

[[nodiscard]] PyResult<const NumpyApi*> numpy_api();

// The layout if an earlier call computed it; never runs Python code.
[[nodiscard]] const NumpyLayout* numpy_layout_if_known() noexcept;

// The table if an earlier call obtained it; never runs Python code.
[[nodiscard]] const NumpyApi* cached_numpy_api() noexcept;

}  // namespace zorvane
