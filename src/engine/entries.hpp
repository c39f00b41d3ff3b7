/*
 * Declares the seven engine functions in the METH_FASTCALL shape: the module, a C array of
 * positional arguments and its count, returning a new reference or null with an error set.
 */
#pragma once

// The engine's functions as the interpreter calls them (METH_FASTCALL,
// positional arguments only).

#include "common/compat.hpp"

namespace zorvane::engine {

// Each definition leaves the module parameter unnamed and unused.
PyObject* keys_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* keys_within_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* convert_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* encode_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* sixel_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* runs_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
PyObject* changed_runs_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

}  // namespace zorvane::engine
