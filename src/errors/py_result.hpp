#pragma once

// The outcome of an operation that can end in a Python error: errors travel
// back to the entry as values, never as C++ exceptions.

#include "errors/python_error.hpp"

#include <utility>
#include <variant>

namespace zorvane {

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

}  // namespace zorvane
