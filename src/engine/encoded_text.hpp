#pragma once

// A picture's text written once into scratch memory that the calling
// thread keeps from call to call (a fresh worst-case buffer would cost a
// page fault per page on every frame), band by band on the pool for large
// pictures, then handed over as one exact-size bytes object.

#include "common/python_error.hpp"
#include "engine/half_block_writer.hpp"

namespace zorvane::engine {

// The text of `keys` as a new bytes object. Lets the interpreter lock go
// while it writes.
[[nodiscard]] PyResult<OwnedRef> encoded_text(KeyRows keys, CellCodes codes);

}  // namespace zorvane::engine
