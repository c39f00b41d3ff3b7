/*
 * Prints the pending Python exception, then raises an internal failure at the caller's position.
 */
#include "errors/api_failure.hpp"

#include "errors/internal_failure.hpp"

namespace zorvane {

void api_call_failed(std::source_location where) {
    PyErr_Print();
    raise_internal_failure("Python API call failed", where);
}

}  // namespace zorvane
