/*
 * Creates the module's one Python function from function_def and publishes it. The function is set
 * as a module attribute under its own __name__, and that name is appended to the module's __all__.
 * all_list finds __all__ or, when it is absent, creates an empty list for it.
 */
#include "lib/register_function.hpp"

#include "errors/api_failure.hpp"
#include "errors/context_failure.hpp"
#include "lib/bind_arguments.hpp"
#include "lib/call_entry.hpp"
#include "lib/interned_names.hpp"

namespace zorvane {
namespace {

// The function object points here for the rest of the process.
PyMethodDef function_def = {
    function_name,
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    "_colour_strings_with_newlines_quibrel(theimage, rgb_lookup)\n--\n\n",
};

// The module's `__all__`, made on the fresh module if it has none.
PyResult<OwnedRef> all_list(BorrowedRef module) {
    OwnedRef existing = OwnedRef::steal(PyObject_GetAttr(module.get(), all_attribute().get()));
    if (existing) {
        return existing;
    }
    PythonError error = fetch_error();
    // Only an AttributeError means __all__ is absent; any other failure from the lookup is
    // returned unchanged.
    if (PyErr_GivenExceptionMatches(error.instance().get(), PyExc_AttributeError) == 0) {
        return error;
    }
    OwnedRef list = require_object(PyList_New(0));
    if (PyObject_SetAttr(module.get(), all_attribute().get(), list.get()) != 0) {
        return fetch_error();
    }
    return list;
}

}  // namespace

PyResult<Done> register_function(BorrowedRef module) {
    OwnedRef module_name = OwnedRef::steal(PyModule_GetNameObject(module.get()));
    if (!module_name) {
        return fetch_error();
    }
    // The module becomes the function's self and the module name its __module__.
    OwnedRef function =
        OwnedRef::steal(PyCMethod_New(&function_def, module.get(), module_name.get(), nullptr));
    if (!function) {
        return fetch_error();
    }
    // Once the function exists, the module name is no longer needed here, so the reference is
    // dropped early.
    module_name = OwnedRef();

    // The name is read back from the function itself, so the entry in __all__ and the attribute
    // name match what Python reports.
    OwnedRef name = OwnedRef::steal(PyObject_GetAttr(function.get(), name_attribute().get()));
    if (!name) {
        return fetch_error();
    }
    PyResult<OwnedRef> all = all_list(module);
    if (!all.ok()) {
        return std::move(all).error();
    }
    if (PyList_Append(all.value().get(), name.get()) != 0) {
        fail_with_context("could not append __name__ to __all__", fetch_error());
    }
    // The list reference is dropped before the attribute is set; the module keeps __all__ alive.
    all = OwnedRef();
    if (PyObject_SetAttr(module.get(), name.get(), function.get()) != 0) {
        return fetch_error();
    }
    return Done{};
}

}  // namespace zorvane
