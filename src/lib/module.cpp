// Module initialisation: one module object per process, refused in a second
// interpreter (the module keeps process-wide state that cannot be shared).

#include "errors/failure_guard.hpp"
#include "lib/register_function.hpp"

#include <atomic>
#include <cstdint>

namespace zorvane {
namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zorvane", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The first interpreter to initialise the module records its ID here; -1 means none has yet.
std::atomic<std::int64_t> interpreter_id{-1};
std::atomic<PyObject*> module_cell{nullptr};

BorrowedRef import_error_class() {
    return BorrowedRef(PyExc_ImportError);
}

PyResult<OwnedRef> initialise_module() {
    // An ID of -1 signals a failure with a Python exception set, which fetch_error takes.
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) {
        return fetch_error();
    }
    std::int64_t recorded = -1;
    // This succeeds when no ID is recorded yet; otherwise recorded holds the stored ID, and only
    // the same interpreter importing again gets through.
    if (!interpreter_id.compare_exchange_strong(recorded, current) && recorded != current) {
        return PythonError::deferred(
            import_error_class,
            "zorvane does not support sub-interpreters: it is initialised in another "
            "interpreter of this process and cannot be initialised in a second one");
    }
    // A repeated import in the recording interpreter gets the cached module back with a new
    // reference instead of a second module object.
    if (PyObject* existing = module_cell.load(std::memory_order_acquire)) {
        return OwnedRef::new_reference(BorrowedRef(existing));
    }
    OwnedRef module = OwnedRef::steal(PyModule_Create2(&module_def, PYTHON_API_VERSION));
    if (!module) {
        return fetch_error();
    }
    PyResult<Done> registered = register_function(module.borrow());
    if (!registered.ok()) {
        return std::move(registered).error();
    }
    PyObject* expected = nullptr;
    // Two racing initialisations may each build a module; only the first is stored, and the other
    // is released when module goes out of scope.
    if (module_cell.compare_exchange_strong(expected, module.get(), std::memory_order_acq_rel)) {
        // The cell keeps this reference for the life of the process.
        return OwnedRef::new_reference(BorrowedRef(module.release()));
    }
    return OwnedRef::new_reference(BorrowedRef(expected));
}

}  // namespace
}  // namespace zorvane

PyMODINIT_FUNC PyInit_zorvane() {
    return zorvane::failure_guard([] { return zorvane::initialise_module(); });
}
