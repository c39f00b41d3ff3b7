#include "common/python_error.hpp"

#include "common/fault_injection.hpp"
#include "common/internal_failure.hpp"
#include "common/kept_for_process.hpp"
#include "common/object_text.hpp"
#include "common/write_to_stderr.hpp"

#include <cassert>

namespace zorvane {
namespace {

constexpr const char* panic_qualified_name = "zorvane_runtime.PanicException";
constexpr const char* panic_docstring =
    "\nThe exception raised when native code called from Python hits an internal failure.\n"
    "\n"
    "Like SystemExit, this exception is derived from BaseException so that\n"
    "it will typically propagate all the way through the stack and cause the\n"
    "Python interpreter to exit.\n";

ProcessRef panic_class;

// The test build's stand-in for a class that cannot be made: NULL with an
// error pending, as the C API reports it.
PyObject* injected_class_failure() {
    PyErr_SetString(PyExc_RuntimeError, "injected: the exception class cannot be made");
    return nullptr;
}

// A PanicException that Python code let through (a __len__ or __next__ that
// called into a failing native function, say) is not an ordinary error: the
// failure it stands for resumes, carrying the same message, without a
// second report.
[[noreturn]] void resume_panic_from_python(OwnedRef panic) {
    std::string message = "Unwrapped panic from Python code";
    if (OwnedRef text = OwnedRef::steal(PyObject_Str(panic.get()))) {
        message = str_as_utf8_lossy(text.borrow());
    } else {
        PyErr_Clear();
    }
    write_to_stderr(
        "--- PanicException from Python code: resuming the internal failure it carries ---\n");
    write_to_stderr("Python stack trace below:\n");
    PyErr_SetRaisedException(panic.relinquish());
    PyErr_PrintEx(0);
    resume_internal_failure(
        InternalFailure(std::move(message), SourcePosition::from(std::source_location::current())));
}

std::string unformattable_traceback(BorrowedRef traceback) {
    PyErr_WriteUnraisable(traceback.get());
    return "<unformattable " + object_repr_text(traceback) + ">";
}

std::string traceback_text(BorrowedRef exception) {
    OwnedRef traceback = OwnedRef::steal(PyException_GetTraceback(exception.get()));
    if (!traceback) {
        return "<no traceback>";
    }
    OwnedRef io, buffer, text;
    if (!got(io, PyImport_ImportModule("io")) ||
        !got(buffer, PyObject_CallMethod(io.get(), "StringIO", nullptr)) ||
        PyTraceBack_Print(traceback.get(), buffer.get()) != 0 ||
        !got(text, PyObject_CallMethod(buffer.get(), "getvalue", nullptr)) ||
        !PyUnicode_Check(text.get())) {
        return unformattable_traceback(traceback.borrow());
    }
    return str_as_utf8_lossy(text.borrow());
}

}  // namespace

PythonError PythonError::deferred(ClassSource exception_class, std::string message) {
    PythonError error;
    error.class_source_ = exception_class;
    error.message_ = std::move(message);
    return error;
}

PythonError PythonError::type_error(std::string message) {
    return deferred(builtin_exception<&PyExc_TypeError>, std::move(message));
}

PythonError PythonError::materialised(OwnedRef instance) noexcept {
    PythonError error;
    error.instance_ = std::move(instance);
    return error;
}

PythonError PythonError::out_of_memory() noexcept {
    PyErr_NoMemory();
    return materialised(OwnedRef::steal(PyErr_GetRaisedException()));
}

const std::string* PythonError::deferred_type_error_message() const noexcept {
    return !instance_ && class_source_ == builtin_exception<&PyExc_TypeError> ? &message_ : nullptr;
}

BorrowedRef PythonError::instance() {
    if (!instance_) {
        raise_python_error(std::move(*this));
        instance_ = OwnedRef::steal(PyErr_GetRaisedException());
    }
    return instance_.borrow();
}

void raise_python_error(PythonError&& error) {
    if (error.instance_) {
        PyErr_SetRaisedException(error.instance_.relinquish());
        return;
    }
    OwnedRef exception_class = OwnedRef::new_reference(error.class_source_());
    // The class is called with the message as its one argument.
    OwnedRef message = require_object(PyUnicode_FromStringAndSize(
        error.message_.data(), static_cast<Py_ssize_t>(error.message_.size())));
    error.class_source_ = nullptr;
    PyErr_SetObject(exception_class.get(), message.get());
}

PythonError conversion_error(BorrowedRef object, std::string_view target) {
    std::string message(1, '\'');
    message += type_qualified_name(object);
    message += "' object cannot be converted to '";
    message += target;
    message += "'";
    return PythonError::type_error(std::move(message));
}

std::optional<PythonError> take_pending_error() {
    OwnedRef pending = OwnedRef::steal(PyErr_GetRaisedException());
    if (!pending) {
        return std::nullopt;
    }
    // Identity, not isinstance: a subclass raised by Python code is an
    // ordinary error. The class is not made here: that could fail, and
    // taking its error would come back here.
    if (BorrowedRef panic = panic_exception_type_if_made();
        panic && Py_TYPE(pending.get()) == reinterpret_cast<PyTypeObject*>(panic.get())) {
        resume_panic_from_python(std::move(pending));
    }
    return PythonError::materialised(std::move(pending));
}

PythonError fetch_error() {
    if (std::optional<PythonError> pending = take_pending_error()) {
        return std::move(*pending);
    }
    return PythonError::deferred(builtin_exception<&PyExc_SystemError>,
                                 "attempted to fetch exception but none was set");
}

void api_call_failed(std::source_location where) {
    PyErr_Print();
    raise_internal_failure("Python API call failed", where);
}

std::string diagnostic_form(PythonError& error) {
    // Only the calling thread, which holds the interpreter lock throughout,
    // ever has a Python error in hand; workers never do.
    assert(PyGILState_Check());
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

BorrowedRef panic_exception_type_if_made() noexcept {
    return panic_class.get();
}

BorrowedRef panic_exception_type() {
    if (BorrowedRef existing = panic_class.get()) {
        return existing;
    }
    OwnedRef created;
    if (!got(created, fault_injected("panic_class")
                          ? injected_class_failure()
                          : PyErr_NewExceptionWithDoc(panic_qualified_name, panic_docstring,
                                                      PyExc_BaseException, nullptr))) {
        fail_with_context("Failed to initialize new exception type.", fetch_error());
    }
    // Making the class can run Python code and let another thread in; the
    // first class published is the one every failure of the process uses.
    return panic_class.publish(std::move(created));
}

}  // namespace zorvane
