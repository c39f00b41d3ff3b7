#pragma once

// A Python exception waiting to be raised into the interpreter, or taken
// back from it. Deferred errors cost no Python object until they are raised
// or inspected.

#include "python/owned_ref.hpp"

#include <optional>
#include <string>

namespace zorvane {

class PythonError {
public:
    // Gives the exception class of a deferred error (borrowed: the classes
    // live for the whole process).
    using ClassSource = BorrowedRef (*)();

    // How a deferred error hands its message to the class.
    enum class ValueForm { message, argument_tuple };

    [[nodiscard]] static PythonError deferred(ClassSource exception_class, std::string message,
                                              ValueForm form = ValueForm::message);
    [[nodiscard]] static PythonError type_error(std::string message);
    [[nodiscard]] static PythonError materialised(OwnedRef instance) noexcept;
    // A MemoryError, made without allocating (CPython keeps instances ready).
    [[nodiscard]] static PythonError out_of_memory() noexcept;

    // The exception instance, built on first use. Needs the GIL.
    [[nodiscard]] BorrowedRef instance();

    // The message of a TypeError that has not been made yet, else null.
    [[nodiscard]] const std::string* deferred_type_error_message() const noexcept;

    // Makes this error the interpreter's current exception.
    friend void raise_python_error(PythonError&& error);

private:
    PythonError() = default;

    ClassSource class_source_ = nullptr;
    std::string message_;
    ValueForm form_ = ValueForm::message;
    OwnedRef instance_;
};

void raise_python_error(PythonError&& error);

// The pending exception, taken and cleared, or nothing if none is pending.
// A PanicException coming back from Python code resumes its internal failure
// instead of being returned.
[[nodiscard]] std::optional<PythonError> take_pending_error();

// The error of a C API call that reported failure: the pending exception, or
// a SystemError saying that none was set.
[[nodiscard]] PythonError fetch_error();

}  // namespace zorvane
