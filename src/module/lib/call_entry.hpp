#pragma once

#include "common/compat.hpp"

namespace zorvane {

// The C entry of _colour_strings_with_newlines_quibrel(theimage, rgb_lookup).
PyObject* call_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace zorvane
