#pragma once

// Reference handles for Python objects. Ownership shows in the type: an
// OwnedRef releases its reference exactly once, a BorrowedRef never does.

#include "common/compat.hpp"

#include <utility>

namespace zorvane {

// True when this thread may touch Python objects. It may not while CPython
// ends it at exit: a daemon thread that tries to take the interpreter lock
// back during finalization is unwound (a forced unwind) through our frames
// without the lock, and whatever they hold is then left to the ending
// process.
[[nodiscard]] inline bool thread_holds_interpreter() noexcept {
    return PyThreadState_GetUnchecked() != nullptr;
}

// A reference that someone else keeps alive for as long as we use it.
class BorrowedRef {
public:
    constexpr BorrowedRef() noexcept = default;
    constexpr explicit BorrowedRef(PyObject* object) noexcept : object_(object) {}

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// A strong reference that this handle releases.
class OwnedRef {
public:
    OwnedRef() noexcept = default;

    // Takes over a new reference, as returned by most C API calls. May be NULL.
    [[nodiscard]] static OwnedRef steal(PyObject* object) noexcept { return OwnedRef(object); }

    // Takes a new reference to an object that is only borrowed.
    [[nodiscard]] static OwnedRef new_reference(BorrowedRef object) noexcept {
        return OwnedRef(Py_XNewRef(object.get()));
    }

    OwnedRef(OwnedRef&& other) noexcept : object_(other.relinquish()) {}
    OwnedRef& operator=(OwnedRef&& other) noexcept {
        OwnedRef(std::move(other)).swap(*this);
        return *this;
    }
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    ~OwnedRef() {
        if (object_ != nullptr && thread_holds_interpreter()) {
            Py_DECREF(object_);
        }
    }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    [[nodiscard]] BorrowedRef borrow() const noexcept { return BorrowedRef(object_); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Hands the reference out without releasing it: the receiver (a C API
    // call that steals it, or the caller) must release it.
    [[nodiscard]] PyObject* relinquish() noexcept { return std::exchange(object_, nullptr); }

    void swap(OwnedRef& other) noexcept { std::swap(object_, other.object_); }

private:
    explicit OwnedRef(PyObject* object) noexcept : object_(object) {}

    PyObject* object_ = nullptr;
};

}  // namespace zorvane
