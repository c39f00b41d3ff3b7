// Module initialisation: one module object per process, refused in a second
// interpreter (the module keeps process-wide state that cannot be shared).

#include "common/failure_guard.hpp"
#include "common/kept_for_process.hpp"
#include "module/lib/register_function.hpp"

#include <atomic>
#include <cstdint>

namespace zorvane {
namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zorvane", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<std::int64_t> interpreter_id{-1};
// Kept after the module leaves sys.modules: a later import gets it back.
ProcessRef module_cell;

PyResult<OwnedRef> initialise_module() {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) {
        return fetch_error();
    }
    std::int64_t recorded = -1;
    if (!interpreter_id.compare_exchange_strong(recorded, current) && recorded != current) {
        return PythonError::deferred(
            builtin_exception<&PyExc_ImportError>,
            "zorvane does not support sub-interpreters: it is initialised in another "
            "interpreter of this process and cannot be initialised in a second one");
    }
    if (BorrowedRef existing = module_cell.get()) {
        return OwnedRef::new_reference(existing);
    }
    OwnedRef module = OwnedRef::steal(PyModule_Create2(&module_def, PYTHON_API_VERSION));
    if (!module) {
        return fetch_error();
    }
    PyResult<Done> registered = register_function(module.borrow());
    if (!registered.ok()) {
        return std::move(registered).error();
    }
    return OwnedRef::new_reference(module_cell.publish(std::move(module)));
}

}  // namespace
}  // namespace zorvane

PyMODINIT_FUNC PyInit_zorvane() {
    return zorvane::failure_guard([] { return zorvane::initialise_module(); });
}
