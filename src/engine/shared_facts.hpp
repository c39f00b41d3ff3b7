#pragma once

// The facts the package must agree on with the engine, given to the module
// as its constants, so that Python never keeps its own copy of them.

#include "common/compat.hpp"

namespace zorvane::engine {

// Adds TRANSPARENT_KEY, KEY_BITS, LINE_END, BLOCKS, XTERM_COLOURS and NEAREST_COLOURS to
// `module`; false with a Python error set when one could not be made.
[[nodiscard]] bool add_shared_facts(PyObject* module);

}  // namespace zorvane::engine
