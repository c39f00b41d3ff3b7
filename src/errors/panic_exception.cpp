#include "errors/panic_exception.hpp"

#include "errors/context_failure.hpp"
#include "errors/fault_injection.hpp"
#include "errors/python_error.hpp"

#include <atomic>

namespace zorvane {
namespace {

constexpr const char* qualified_name = "zorvane_runtime.PanicException";
constexpr const char* docstring =
    "\nThe exception raised when native code called from Python hits an internal failure.\n"
    "\n"
    "Like SystemExit, this exception is derived from BaseException so that\n"
    "it will typically propagate all the way through the stack and cause the\n"
    "Python interpreter to exit.\n";

std::atomic<PyObject*> panic_class{nullptr};

// The test build's stand-in for a class that cannot be made: NULL with an
// error pending, as the C API reports it.
PyObject* injected_class_failure() {
    PyErr_SetString(PyExc_RuntimeError, "injected: the exception class cannot be made");
    return nullptr;
}

}  // namespace

BorrowedRef panic_exception_type_if_made() noexcept {
    return BorrowedRef(panic_class.load(std::memory_order_acquire));
}

BorrowedRef panic_exception_type() {
    if (BorrowedRef existing = panic_exception_type_if_made()) {
        return existing;
    }
    OwnedRef created = OwnedRef::steal(
        fault_injected("panic_class")
            ? injected_class_failure()
            : PyErr_NewExceptionWithDoc(qualified_name, docstring, PyExc_BaseException, nullptr));
    if (!created) {
        fail_with_context("Failed to initialize new exception type.", fetch_error());
    }
    // Making the class can run Python code and let another thread in; the
    // first class published is the one every failure of the process uses.
    PyObject* expected = nullptr;
    if (panic_class.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel)) {
        return BorrowedRef(created.release());
    }
    return BorrowedRef(expected);
}

}  // namespace zorvane
