#pragma once

#include <atomic>
#include <cstdint>

namespace zorvane::pool {

// A one-shot "done" flag that one worker waits for, possibly asleep. The
// intermediate states tell the setter whether the owner may be blocked and
// therefore needs an explicit wake-up; waking is the setter's job because
// the owner only sleeps after checking, under its sleep mutex, that it still
// is SLEEPING.
class WorkerLatch {
public:
    bool probe() const noexcept { return state_.load(std::memory_order_acquire) == done; }

    // Owner, step 1 of going to sleep. False when the latch is already set.
    bool get_sleepy() noexcept { return advance(unset, sleepy); }

    // Owner, step 2, while holding its sleep mutex. False when set meanwhile.
    bool fall_asleep() noexcept { return advance(sleepy, sleeping); }

    // Owner, after a sleep attempt ended for any reason other than the latch:
    // its own way back from "sleeping"; whoever woke it has done so already.
    void mark_awake() noexcept { advance(sleeping, unset); }

    // Publishes everything written before it to the owner's probe(). Returns
    // true when the owner has to be woken. The latch may be destroyed by its
    // owner as soon as this returns, so callers must not touch it afterwards.
    [[nodiscard]] bool set() noexcept {
        return state_.exchange(done, std::memory_order_acq_rel) == sleeping;
    }

private:
    enum State : std::uint32_t { unset, sleepy, sleeping, done };

    bool advance(State from, State to) noexcept {
        std::uint32_t expected = from;
        return state_.compare_exchange_strong(expected, to, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }

    std::atomic<std::uint32_t> state_{unset};
};

}  // namespace zorvane::pool
