/*
 * Builds, raises and takes back Python exceptions. A PythonError holds either a ready instance or
 * a deferred class source with message and value form; raise_python_error sets the current
 * exception from either, and instance() raises a deferred error and takes it straight back to get
 * its object. take_pending_error and fetch_error turn the pending exception into a PythonError,
 * except that a PanicException resumes its internal failure.
 */
#include "errors/python_error.hpp"

#include "errors/api_failure.hpp"
#include "errors/panic_exception.hpp"
#include "errors/resumed_panic.hpp"

namespace zorvane {
namespace {

BorrowedRef type_error_class() {
    return BorrowedRef(PyExc_TypeError);
}
BorrowedRef system_error_class() {
    return BorrowedRef(PyExc_SystemError);
}

// With argument_tuple the class receives a one-element tuple holding the message; a NULL from
// either API call ends as an internal failure.
OwnedRef message_value(const std::string& message, PythonError::ValueForm form) {
    OwnedRef text = require_object(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (form == PythonError::ValueForm::message) {
        return text;
    }
    OwnedRef arguments = require_object(PyTuple_New(1));
    // PyTuple_SET_ITEM steals the reference, so text hands its ownership to the tuple.
    PyTuple_SET_ITEM(arguments.get(), 0, text.release());
    return arguments;
}

}  // namespace

PythonError PythonError::deferred(ClassSource exception_class, std::string message,
                                  ValueForm form) {
    PythonError error;
    error.class_source_ = exception_class;
    error.message_ = std::move(message);
    error.form_ = form;
    return error;
}

PythonError PythonError::type_error(std::string message) {
    return deferred(type_error_class, std::move(message));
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
    // Compared by function pointer, so only errors made through type_error match.
    return !instance_ && class_source_ == type_error_class ? &message_ : nullptr;
}

BorrowedRef PythonError::instance() {
    if (!instance_) {
        // raise_python_error only clears the deferred class source, so *this stays usable and
        // receives the instance just raised.
        raise_python_error(std::move(*this));
        instance_ = OwnedRef::steal(PyErr_GetRaisedException());
    }
    return instance_.borrow();
}

void raise_python_error(PythonError&& error) {
    if (error.instance_) {
        PyErr_SetRaisedException(error.instance_.release());
        return;
    }
    OwnedRef exception_class = OwnedRef::new_reference(error.class_source_());
    OwnedRef value = message_value(error.message_, error.form_);
    error.class_source_ = nullptr;
    PyErr_SetObject(exception_class.get(), value.get());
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
        // Does not return: it unwinds as an internal failure.
        resume_panic_from_python(std::move(pending));
    }
    return PythonError::materialised(std::move(pending));
}

PythonError fetch_error() {
    if (std::optional<PythonError> pending = take_pending_error()) {
        return std::move(*pending);
    }
    // Covers a C API call that reported failure without setting an exception, so the caller still
    // has an error to raise.
    return PythonError::deferred(system_error_class,
                                 "attempted to fetch exception but none was set");
}

}  // namespace zorvane
