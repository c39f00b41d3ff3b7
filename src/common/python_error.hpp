#pragma once

// Python exceptions as the module handles them: errors that travel back to
// the entry as values (PythonError inside a PyResult), the exception pending
// after a failed C API call, and where the two kinds of failure meet: a C
// API call that had to give an object and gave none, a failure whose message
// embeds a Python error, and a PanicException coming back from Python code.

#include "common/owned_ref.hpp"

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zorvane {

class PythonError {
public:
    // Gives the class of a deferred error: builtin_exception<&PyExc_...>, or
    // panic_exception_type. Borrowed: the classes live for the process.
    using ClassSource = BorrowedRef (*)();

    // An error whose exception is made only when it is raised or inspected.
    [[nodiscard]] static PythonError deferred(ClassSource exception_class, std::string message);
    [[nodiscard]] static PythonError type_error(std::string message);
    [[nodiscard]] static PythonError materialised(OwnedRef instance) noexcept;
    // A MemoryError, made without allocating (CPython keeps instances ready).
    [[nodiscard]] static PythonError out_of_memory() noexcept;

    // The exception instance, made on first use. Needs the GIL.
    [[nodiscard]] BorrowedRef instance();

    // The message of a TypeError that has not been made yet, else null.
    [[nodiscard]] const std::string* deferred_type_error_message() const noexcept;

    // Makes this error the interpreter's current exception.
    friend void raise_python_error(PythonError&& error);

private:
    PythonError() = default;

    ClassSource class_source_ = nullptr;
    std::string message_;
    OwnedRef instance_;
};

template <PyObject** exception_class>
[[nodiscard]] BorrowedRef builtin_exception() noexcept {
    return BorrowedRef(*exception_class);
}

void raise_python_error(PythonError&& error);

// TypeError "'{type}' object cannot be converted to '{target}'".
[[nodiscard]] PythonError conversion_error(BorrowedRef object, std::string_view target);

// The outcome of an operation that can end in a Python error.
template <class T>
class [[nodiscard]] PyResult {
public:
    PyResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    PyResult(PythonError error) : outcome_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return outcome_.index() == 0; }
    [[nodiscard]] T& value() & { return std::get<0>(outcome_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(outcome_)); }
    [[nodiscard]] PythonError&& error() && { return std::get<1>(std::move(outcome_)); }

private:
    std::variant<T, PythonError> outcome_;
};

// For operations that yield nothing but may fail.
struct Done {};

// The pending exception, taken and cleared, or nothing if none is pending.
// A PanicException coming back from Python code resumes the internal
// failure it carries instead of being returned.
[[nodiscard]] std::optional<PythonError> take_pending_error();

// The error of a C API call that reported failure: the pending exception, or
// a SystemError saying that none was set.
[[nodiscard]] PythonError fetch_error();

// Takes the new reference a C API call returned into `into`; false when the
// call failed and left its error pending (take it with fetch_error).
[[nodiscard]] inline bool got(OwnedRef& into, PyObject* result) noexcept {
    into = OwnedRef::steal(result);
    return static_cast<bool>(into);
}

// A C API call that had to give a new object gave NULL: its exception is
// printed and the call ends as an internal failure.
[[noreturn]] void api_call_failed(std::source_location where = std::source_location::current());

// The new reference a call returned; NULL means api_call_failed.
[[nodiscard]] inline OwnedRef require_object(
    PyObject* result, std::source_location where = std::source_location::current()) {
    if (result == nullptr) [[unlikely]] {
        api_call_failed(where);
    }
    return OwnedRef::steal(result);
}

// Ends the call with the internal failure "{context}: {diagnostic form}".
[[noreturn]] void fail_with_context(std::string_view context, PythonError&& error,
                                    std::source_location where = std::source_location::current());

// The text that failure messages embed for a Python error: its type, its
// value and its traceback. Needs the GIL, like every use of an error.
[[nodiscard]] std::string diagnostic_form(PythonError& error);

// The class PanicException, made on first use and kept for the process.
[[nodiscard]] BorrowedRef panic_exception_type();

// The class if it has been made already, else null. Never makes it: while
// the class does not exist, no PanicException can be pending either.
[[nodiscard]] BorrowedRef panic_exception_type_if_made() noexcept;

}  // namespace zorvane
