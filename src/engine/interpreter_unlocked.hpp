#pragma once

// The interpreter lock let go while the engine works on memory that only
// it touches, and taken back however the work ends.
//
// Taken back in plain code, not in a destructor, and with no failure in
// flight: when the interpreter is finishing, CPython ends a daemon thread
// that asks for the lock back by unwinding it from inside
// PyEval_RestoreThread (abi::__forced_unwind), which a destructor (noexcept)
// or an exception already unwinding would turn into std::terminate. The
// work's own failure is held meanwhile, and raised once the lock is back,
// as a band's is on the thread that asked for it.

#include "common/carried_failure.hpp"
#include "common/compat.hpp"

#include <optional>
#include <utility>

namespace zorvane::engine {

template <class Work>
void run_with_interpreter_unlocked(Work&& work) {
    PyThreadState* const state = PyEval_SaveThread();
    std::optional<CarriedFailure::Failure> failure;
    try {
        std::forward<Work>(work)();
    } catch (...) {
        failure.emplace(CarriedFailure::capture_current());
    }
    PyEval_RestoreThread(state);
    if (failure) {
        CarriedFailure::resume(std::move(*failure));
    }
}

}  // namespace zorvane::engine
