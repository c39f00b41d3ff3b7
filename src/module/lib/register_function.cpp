/*
 * Creates the module's one C function from a static method definition, reads back its `__name__`,
 * appends that name to the module's `__all__` (making an empty list there if the attribute is
 * missing), then sets the function as a module attribute under that name. C API failures come back
 * as returned errors, except a failed append, which goes through fail_with_context.
 */
#include "module/lib/register_function.hpp"

#include "module/lib/bind_arguments.hpp"
#include "module/lib/call_entry.hpp"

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
    OwnedRef existing;
    if (got(existing, PyObject_GetAttrString(module.get(), "__all__"))) {
        return existing;
    }
    PythonError error = fetch_error();
    // Only an AttributeError means `__all__` is absent; any other lookup failure is returned
    // unchanged.
    if (PyErr_GivenExceptionMatches(error.instance().get(), PyExc_AttributeError) == 0) {
        return error;
    }
    OwnedRef list = require_object(PyList_New(0));
    if (PyObject_SetAttrString(module.get(), "__all__", list.get()) != 0) {
        return fetch_error();
    }
    return list;
}

}  // namespace

PyResult<Done> register_function(BorrowedRef module) {
    OwnedRef module_name, function, name;
    // The name is read back from the function object, so the `__all__` entry and the attribute
    // both use whatever name the function reports.
    if (!got(module_name, PyModule_GetNameObject(module.get())) ||
        !got(function, PyCMethod_New(&function_def, module.get(), module_name.get(), nullptr)) ||
        !got(name, PyObject_GetAttrString(function.get(), "__name__"))) {
        return fetch_error();
    }
    PyResult<OwnedRef> all = all_list(module);
    if (!all.ok()) {
        return std::move(all).error();
    }
    if (PyList_Append(all.value().get(), name.get()) != 0) {
        fail_with_context("could not append __name__ to __all__", fetch_error());
    }
    if (PyObject_SetAttr(module.get(), name.get(), function.get()) != 0) {
        return fetch_error();
    }
    return Done{};
}

}  // namespace zorvane
