#pragma once

#include "pool/futex_word.hpp"

#include <cstdint>
#include <mutex>

namespace zorvane::pool {

// What a thread outside the pool sleeps on while its job runs: it must not
// spin, and it must be able to destroy the latch the moment wait() returns.
// The setter wakes the waiter while holding the mutex, and the waiter passes
// through the mutex before it returns, so it cannot leave while set() still
// touches the latch. The mutex is almost never contended: the waiter needs
// far longer to get running again than set() needs to finish.
class BlockingLatch {
public:
    void set() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.exchange(done, std::memory_order_acq_rel) == waiting) {
            state_.wake_one();
        }
    }

    void wait() noexcept {
        std::uint32_t expected = unset;
        if (state_.compare_exchange(expected, waiting)) {
            state_.wait_while(waiting);
        }
        const std::lock_guard<std::mutex> settled(mutex_);
    }

private:
    enum State : std::uint32_t { unset, waiting, done };

    std::mutex mutex_;
    FutexWord state_{unset};
};

}  // namespace zorvane::pool
