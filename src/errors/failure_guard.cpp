#include "errors/failure_guard.hpp"

#include "errors/panic_exception.hpp"

namespace zorvane {
namespace {

BorrowedRef panic_class_source() {
    return panic_exception_type();
}

}  // namespace

PythonError panic_error(InternalFailure&& failure) {
    return PythonError::deferred(panic_class_source, failure.take_message(),
                                 PythonError::ValueForm::argument_tuple);
}

PyObject* finish_guarded_entry(OwnedRef result, std::optional<PythonError> error) {
    try {
        if (!error) {
            return result.release();
        }
        try {
            raise_python_error(std::move(*error));
        } catch (InternalFailure&) {
            // Making the exception itself failed: there is no way left to
            // tell the caller, so the process ends with a full report.
            raise_internal_failure("uncaught panic at ffi boundary");
        }
        return nullptr;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        abort_on_escape_from_guard();
    }
}

}  // namespace zorvane
