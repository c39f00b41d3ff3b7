#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>

namespace zorvane::pool {

// A 32-bit atomic that a thread can sleep on until another changes it: the
// kernel's futex, called directly. A condition variable would do the same
// with a mutex around it, and glibc's costs an extra system call on each
// side of every wake-up, which is on the critical path of a short job.
//
// C++20's std::atomic<std::uint32_t>::wait and notify_one sit on the same
// futex, but libstdc++ (GCC 12) spins before it sleeps, 16 rounds of which
// the last four call sched_yield: the lingering that the sleep protocol
// gave up (event_count.hpp), because it takes the processor the caller
// needs. Each wait also enters and leaves one of 16 waiter counts that the
// whole process shares by address hash, and each notify reads one: more
// shared cache lines on the path of every wake-up. Whoever calls wait_while
// here has already decided to sleep, and the waker knows it must wake.
class FutexWord {
public:
    explicit FutexWord(std::uint32_t initial) noexcept : value_(initial) {}

    std::uint32_t load(std::memory_order order) const noexcept { return value_.load(order); }
    void store(std::uint32_t value, std::memory_order order) noexcept {
        value_.store(value, order);
    }
    std::uint32_t exchange(std::uint32_t value, std::memory_order order) noexcept {
        return value_.exchange(value, order);
    }
    bool compare_exchange(std::uint32_t& expected, std::uint32_t desired) noexcept {
        return value_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }

    // Sleeps as long as the value is `sleeping_value`; wakes up spuriously
    // at times, so callers check the value again.
    void wait_while(std::uint32_t sleeping_value) const noexcept {
        while (value_.load(std::memory_order_acquire) == sleeping_value) {
            syscall(SYS_futex, address(), FUTEX_WAIT_PRIVATE, sleeping_value, nullptr, nullptr, 0);
        }
    }

    // Wakes one thread sleeping in wait_while. The kernel only looks up the
    // address, never reads it.
    void wake_one() const noexcept {
        syscall(SYS_futex, address(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                      std::atomic<std::uint32_t>::is_always_lock_free,
                  "the kernel sleeps on the atomic's own 32 bits");

    std::uint32_t* address() const noexcept {
        return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&value_));
    }

    std::atomic<std::uint32_t> value_;
};

}  // namespace zorvane::pool
