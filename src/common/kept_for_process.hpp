#pragma once

// Values and references that live until the process ends: the module
// object, the PanicException class, NumPy's API table and the capsules
// that hold tables we point into. Each is computed without a lock (that
// may run Python code, which can let other threads in) and published once:
// a value found published meanwhile wins, and the late one is discarded.
// Nothing here is ever released.

#include "common/owned_ref.hpp"

#include <atomic>
#include <memory>

namespace zorvane {

// A pointer published once.
template <class T>
class PublishedOnce {
public:
    [[nodiscard]] T* get() const noexcept { return value_.load(std::memory_order_acquire); }

    // Publishes `candidate` unless a value is there already; returns the
    // value that stays, which is `candidate` only if it won.
    T* publish(T* candidate) noexcept {
        T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
            return candidate;
        }
        return expected;
    }

private:
    std::atomic<T*> value_{nullptr};
};

// A value of ours, owned by the cell once published.
template <class T>
class SetOnce {
public:
    [[nodiscard]] const T* get() const noexcept { return value_.get(); }

    const T* publish(std::unique_ptr<T> candidate) noexcept {
        const T* kept = value_.publish(candidate.get());
        if (kept == candidate.get()) {
            static_cast<void>(candidate.release());
        }
        return kept;
    }

private:
    PublishedOnce<const T> value_;
};

// A strong reference published once.
class ProcessRef {
public:
    [[nodiscard]] BorrowedRef get() const noexcept { return BorrowedRef(object_.get()); }

    // The reference that stays: `candidate`, or the one published before
    // it, in which case `candidate` is released.
    BorrowedRef publish(OwnedRef candidate) noexcept {
        PyObject* kept = object_.publish(candidate.get());
        if (kept == candidate.get()) {
            static_cast<void>(candidate.relinquish());
        }
        return BorrowedRef(kept);
    }

private:
    PublishedOnce<PyObject> object_;
};

// Keeps a reference until the process ends without publishing it anywhere:
// for an object that holds memory we point into, such as a capsule's table.
inline BorrowedRef keep_for_process(OwnedRef reference) noexcept {
    return BorrowedRef(reference.relinquish());
}

}  // namespace zorvane
