#pragma once

// The interpreter lock let go while the engine works on memory that only
// it touches, and taken back however the work ends.

#include "python/compat.hpp"

namespace zorvane::engine {

class InterpreterUnlocked {
public:
    InterpreterUnlocked() noexcept : state_(PyEval_SaveThread()) {}
    ~InterpreterUnlocked() { PyEval_RestoreThread(state_); }
    InterpreterUnlocked(const InterpreterUnlocked&) = delete;
    InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace zorvane::engine
