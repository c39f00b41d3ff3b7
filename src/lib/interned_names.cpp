/*
 * Hands out interned str objects for attribute names, each made on first use and cached in an
 * atomic cell for the rest of the process.
 */
#include "lib/interned_names.hpp"

#include "errors/api_failure.hpp"

#include <atomic>
#include <string_view>

namespace zorvane {
namespace {

BorrowedRef interned(std::atomic<PyObject*>& cell, std::string_view text) {
    if (PyObject* cached = cell.load(std::memory_order_acquire)) {
        return BorrowedRef(cached);
    }
    PyObject* made = require_object(PyUnicode_FromStringAndSize(
                                        text.data(), static_cast<Py_ssize_t>(text.size())))
                         .release();
    PyUnicode_InternInPlace(&made);
    PyObject* expected = nullptr;
    // When two threads race, only the first compare-exchange stores its str; the loser drops its
    // own and returns the winner's, left in expected.
    if (cell.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        return BorrowedRef(made);
    }
    Py_DECREF(made);
    return BorrowedRef(expected);
}

std::atomic<PyObject*> name_cell{nullptr};
std::atomic<PyObject*> all_cell{nullptr};

}  // namespace

BorrowedRef name_attribute() {
    return interned(name_cell, "__name__");
}

BorrowedRef all_attribute() {
    return interned(all_cell, "__all__");
}

}  // namespace zorvane
