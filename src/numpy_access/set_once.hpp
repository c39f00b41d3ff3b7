#pragma once

// A process-wide value published once. It is computed without a lock (the
// computation may run Python code, which can let other threads in); a value
// found published meanwhile wins and the late one is discarded.

#include <atomic>
#include <memory>

namespace zorvane {

template <class T>
class SetOnce {
public:
    [[nodiscard]] const T* get() const noexcept { return value_.load(std::memory_order_acquire); }

    // Publishes `candidate` unless a value is there already; returns the
    // published value. The value lives until the process ends.
    const T* publish(std::unique_ptr<T> candidate) noexcept {
        const T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, candidate.get(), std::memory_order_acq_rel)) {
            return candidate.release();
        }
        return expected;
    }

private:
    std::atomic<const T*> value_{nullptr};
};

}  // namespace zorvane
