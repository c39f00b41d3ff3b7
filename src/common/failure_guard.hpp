#pragma once

// The boundary between the interpreter and the module. Every entry from
// CPython runs its body in here: Python errors are raised, internal failures
// become PanicException, and nothing unwinds into the interpreter except
// the forced unwind with which CPython ends a thread at exit.

#include "common/internal_failure.hpp"
#include "common/python_error.hpp"

#include <cxxabi.h>

#include <new>
#include <optional>

namespace zorvane {

// The PanicException that a caught failure becomes.
[[nodiscard]] PythonError panic_error(InternalFailure&& failure);

// Raises the error, if any, and gives the interpreter the entry's result.
[[nodiscard]] PyObject* finish_guarded_entry(OwnedRef result, std::optional<PythonError> error);

namespace detail {

// The entry's body in a frame of its own, so that it keeps every UBSan
// check that the guard around it goes without.
template <class Body>
[[gnu::noinline]] PyResult<OwnedRef> run_guarded_body(Body& body) {
    return body();
}

}  // namespace detail

// Not noexcept, and neither are the entries that use it: when CPython ends a
// daemon thread at exit while it runs Python code for this call, the thread
// unwinds through here (abi::__forced_unwind), and a noexcept frame would
// turn that into std::terminate. Nothing else gets through. A forced unwind
// has no exception object: GCC binds the handler's reference to null, which
// UBSan reports as undefined, so the guard itself is built without UBSan
// (GCC cannot leave out its null check alone).
template <class Body>
[[nodiscard]] __attribute__((no_sanitize_undefined)) PyObject* failure_guard(Body&& body) {
    OwnedRef result;
    std::optional<PythonError> error;
    try {
        PyResult<OwnedRef> outcome = detail::run_guarded_body(body);
        if (outcome.ok()) {
            result = std::move(outcome).value();
        } else {
            error.emplace(std::move(outcome).error());
        }
    } catch (InternalFailure& failure) {
        note_internal_failure_caught();
        error.emplace(panic_error(std::move(failure)));
    } catch (const std::bad_alloc&) {
        // Our own texts (a message being composed, say) found no memory.
        error.emplace(PythonError::out_of_memory());
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        abort_on_foreign_exception();
    }
    return finish_guarded_entry(std::move(result), std::move(error));
}

}  // namespace zorvane
