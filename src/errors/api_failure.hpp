#pragma once

#include "python/owned_ref.hpp"

#include <source_location>

namespace zorvane {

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

}  // namespace zorvane
