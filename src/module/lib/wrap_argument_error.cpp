#include "module/lib/wrap_argument_error.hpp"

#include "common/object_text.hpp"

#include <string>

namespace zorvane {

PythonError wrap_argument_error(std::string_view parameter, PythonError&& error) {
    PythonError original = std::move(error);
    const std::string prefix = "argument '" + std::string(parameter) + "': ";
    // Our own refusals are still texts: no exception to make, and no cause.
    if (const std::string* message = original.deferred_type_error_message()) {
        return PythonError::type_error(prefix + *message);
    }
    BorrowedRef instance = original.instance();
    // Exactly TypeError: a subclass is the caller's own and passes unchanged.
    if (Py_TYPE(instance.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        return original;
    }
    PythonError wrapped = PythonError::type_error(prefix + object_text(instance));
    // The original error is not chained: the new one takes over its cause.
    PyException_SetCause(wrapped.instance().get(), PyException_GetCause(instance.get()));
    return wrapped;
}

}  // namespace zorvane
