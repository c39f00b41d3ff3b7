#include "pool/chase_lev_deque.hpp"

#include "pool/sequential_fence.hpp"

#include <stdexcept>

// Memory orderings follow Lê, Pop, Cohen and Zappa Nardelli, "Correct and
// Efficient Work-Stealing for Weak Memory Models" (PPoPP 2013), with these
// deliberate strengthenings:
//  * push publishes with a release store of bottom instead of a release fence
//    followed by a relaxed store. Same cost on x86/ARM, and ThreadSanitizer,
//    which ignores fences, then sees the job record handed to the thief.
//  * pop's stores of bottom are release too. The paper relies on C11 release
//    sequences continuing through later same-thread stores; C++20 dropped that,
//    so a thief that reads bottom from a pop must still synchronise with the
//    pushes before it.

namespace zorvane::pool {
namespace {

std::int64_t checked_capacity(std::size_t capacity) {
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) {
        throw std::invalid_argument("deque capacity must be a power of two");
    }
    return static_cast<std::int64_t>(capacity);
}

}  // namespace

ChaseLevDeque::ChaseLevDeque(std::size_t capacity)
    : capacity_(checked_capacity(capacity)),
      mask_(capacity_ - 1),
      slots_(std::make_unique<std::atomic<Job*>[]>(capacity)) {}

ChaseLevDeque::PushOutcome ChaseLevDeque::push(Job& job) noexcept {
    const std::int64_t bottom = bottom_.load(std::memory_order_relaxed);
    // Acquire: a thief's read of the slot we may overwrite is finished once its
    // increment of top is visible. A stale top only makes the ring look fuller.
    const std::int64_t top = top_.load(std::memory_order_acquire);
    if (bottom - top >= capacity_) {
        return PushOutcome::rejected_full;
    }
    slot(bottom).store(&job, std::memory_order_relaxed);
    bottom_.store(bottom + 1, std::memory_order_release);
    return PushOutcome::accepted;
}

Job* ChaseLevDeque::pop() noexcept {
    const std::int64_t bottom = bottom_.load(std::memory_order_relaxed) - 1;
    bottom_.store(bottom, std::memory_order_release);
    // Claim the bottom slot before looking at top, so that a concurrent thief
    // either sees the smaller bottom or we see its larger top.
    sequential_fence();
    std::int64_t top = top_.load(std::memory_order_relaxed);
    if (top > bottom) {
        bottom_.store(bottom + 1, std::memory_order_release);
        return nullptr;
    }
    Job* job = slot(bottom).load(std::memory_order_relaxed);
    if (top == bottom) {
        // Last job: thieves may be after it too; whoever moves top owns it.
        if (!top_.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst,
                                          std::memory_order_relaxed)) {
            job = nullptr;
        }
        bottom_.store(bottom + 1, std::memory_order_release);
    }
    return job;
}

ChaseLevDeque::StealOutcome ChaseLevDeque::steal() noexcept {
    std::int64_t top = top_.load(std::memory_order_acquire);
    sequential_fence();
    const std::int64_t bottom = bottom_.load(std::memory_order_acquire);
    if (top >= bottom) {
        return {nullptr, false};
    }
    Job* job = slot(top).load(std::memory_order_relaxed);
    if (!top_.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {
        return {nullptr, true};
    }
    return {job, false};
}

}  // namespace zorvane::pool
