/*
 * Runs changed_runs for the interpreter. It reads two key buffers against the same shape
 * arguments, a colour system and a `left` size, then copies the text changed_runs returns into a
 * new bytes object. Every reading step returns its error at once, so nothing after a bad argument
 * is read. The entry wraps the call in failure_guard.
 */
#include "engine/arguments.hpp"
#include "engine/changed_runs.hpp"
#include "engine/entries.hpp"
#include "engine/key_buffer.hpp"
#include "common/failure_guard.hpp"

namespace zorvane::engine {
namespace {

PyResult<OwnedRef> changed_runs_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("changed_runs", nargs, 6)) {
        return std::move(*wrong);
    }
    // before and after are both acquired with the same args[2] and args[3], so the two grids are
    // read with one shape.
    PyResult<KeyBuffer> before =
        KeyBuffer::acquire(BorrowedRef(args[0]), BorrowedRef(args[2]), BorrowedRef(args[3]));
    if (!before.ok()) {
        return std::move(before).error();
    }
    PyResult<KeyBuffer> after =
        KeyBuffer::acquire(BorrowedRef(args[1]), BorrowedRef(args[2]), BorrowedRef(args[3]));
    if (!after.ok()) {
        return std::move(after).error();
    }
    PyResult<ColourSystem> system = system_argument(BorrowedRef(args[4]), "system");
    if (!system.ok()) {
        return std::move(system).error();
    }
    PyResult<std::size_t> left = size_argument(BorrowedRef(args[5]), "left", 0);
    if (!left.ok()) {
        return std::move(left).error();
    }
    // Truecolor writes truecolor codes; every other system writes fixed ones.
    const CellCodes codes =
        system.value() == ColourSystem::truecolor ? CellCodes::truecolor : CellCodes::fixed;
    // A few lines' worth of work at most, for a frame on a screen: the lock
    // is kept, letting it go would cost more.
    const std::string changes =
        changed_runs(before.value().rows(), after.value().rows(), codes, left.value());
    OwnedRef bytes;
    if (!got(bytes,
             PyBytes_FromStringAndSize(changes.data(), static_cast<Py_ssize_t>(changes.size())))) {
        return fetch_error();
    }
    return bytes;
}

}  // namespace

PyObject* changed_runs_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return changed_runs_call(args, nargs); });
}

}  // namespace zorvane::engine
