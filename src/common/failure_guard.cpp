#include "common/failure_guard.hpp"

namespace zorvane {

PythonError panic_error(InternalFailure&& failure) {
    return PythonError::deferred(panic_exception_type, failure.take_message());
}

// Without UBSan for the reason failure_guard is.
__attribute__((no_sanitize_undefined)) PyObject* finish_guarded_entry(
    OwnedRef result, std::optional<PythonError> error) {
    try {
        if (!error) {
            return result.relinquish();
        }
        try {
            raise_python_error(std::move(*error));
        } catch (InternalFailure&) {
            // Making the exception itself failed (its report is written):
            // there is no way left to tell the caller.
            abort_on_failure_at_boundary();
        }
        return nullptr;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        abort_on_escape_from_guard();
    }
}

}  // namespace zorvane
