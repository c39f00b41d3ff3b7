/*
 * Turns a Python error into the text of a failure message and raises the internal failure that
 * carries it. diagnostic_form takes the GIL if needed, then renders the exception's type, its
 * value and its traceback, the last printed through io.StringIO. Each failed step of rendering the
 * traceback falls back to a placeholder instead of failing again.
 */
#include "errors/context_failure.hpp"

#include "errors/internal_failure.hpp"
#include "python/object_text.hpp"

#include <string>

namespace zorvane {
namespace {

// Holds the GIL for the rendering if this thread does not hold it already.
class GilScope {
public:
    // PyGILState_Check gives 0 when this thread lacks the GIL; only then is the GIL taken here and
    // released in the destructor.
    GilScope() noexcept : needed_(PyGILState_Check() == 0) {
        if (needed_) {
            state_ = PyGILState_Ensure();
        }
    }
    ~GilScope() {
        if (needed_) {
            PyGILState_Release(state_);
        }
    }
    GilScope(const GilScope&) = delete;
    GilScope& operator=(const GilScope&) = delete;

private:
    bool needed_;
    PyGILState_STATE state_{};
};

std::string unformattable_traceback(BorrowedRef traceback) {
    // Reports the error left by the failed formatting step as unraisable, which also clears it, so
    // the repr that follows starts with no exception set.
    PyErr_WriteUnraisable(traceback.get());
    return "<unformattable " + object_repr_text(traceback) + ">";
}

std::string traceback_text(BorrowedRef exception) {
    OwnedRef traceback = OwnedRef::steal(PyException_GetTraceback(exception.get()));
    if (!traceback) {
        return "<no traceback>";
    }
    OwnedRef io = OwnedRef::steal(PyImport_ImportModule("io"));
    OwnedRef buffer =
        io ? OwnedRef::steal(PyObject_CallMethod(io.get(), "StringIO", nullptr)) : OwnedRef();
    // PyTraceBack_Print writes the frames to the buffer; a nonzero result means it failed with an
    // exception set.
    if (!buffer || PyTraceBack_Print(traceback.get(), buffer.get()) != 0) {
        return unformattable_traceback(traceback.borrow());
    }
    OwnedRef text = OwnedRef::steal(PyObject_CallMethod(buffer.get(), "getvalue", nullptr));
    if (!text || !PyUnicode_Check(text.get())) {
        return unformattable_traceback(traceback.borrow());
    }
    return str_as_utf8_lossy(text.borrow());
}

}  // namespace

std::string diagnostic_form(PythonError& error) {
    GilScope gil;
    BorrowedRef exception = error.instance();
    BorrowedRef exception_type(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
    return "PythonError(type=" + object_repr_text(exception_type) +
           ", value=" + object_repr_text(exception) + ", traceback=" + traceback_text(exception) +
           ")";
}

void fail_with_context(std::string_view context, PythonError&& error, std::source_location where) {
    PythonError failed = std::move(error);
    std::string message(context);
    message += ": ";
    message += diagnostic_form(failed);
    raise_internal_failure(std::move(message), where);
}

}  // namespace zorvane
