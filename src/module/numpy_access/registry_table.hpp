#pragma once

// The process-wide record of which array memory native code is reading or
// writing, shared by every extension module of the process through a
// capsule on NumPy's multiarray module. The first six fields are the
// contract between modules; the rest belong to whoever made the table.

#include "common/compat.hpp"

#include <cstddef>
#include <cstdint>

namespace zorvane {

inline constexpr const char registry_attribute[] = "_ARRAY_BORROW_CHECKING_REGISTRY";

struct ArrayBorrowTable {
    std::uint64_t version;
    void* state;
    int (*shared_acquire)(void* state, PyObject* array);
    int (*exclusive_acquire)(void* state, PyObject* array);
    void (*shared_release)(void* state, PyObject* array);
    void (*exclusive_release)(void* state, PyObject* array);
};

inline constexpr int borrow_granted = 0;
inline constexpr int borrow_conflict = -1;
inline constexpr int borrow_not_writeable = -2;

}  // namespace zorvane
