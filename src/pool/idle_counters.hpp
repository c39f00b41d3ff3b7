#pragma once

#include "pool/worker_limit.hpp"

#include <atomic>
#include <cassert>
#include <cstdint>

namespace zorvane::pool {

// The sleep protocol's shared state, packed into one atomic word so that a
// worker can check "has new work been announced since I got sleepy?" and
// register as sleeping in a single compare-and-swap:
//   bits  0..15  sleeping workers (blocked, or committed to blocking)
//   bits 16..31  idle workers (searching for work or sleeping)
//   bits 32..63  jobs event counter (JEC), wrapping
// The JEC's parity records who touched it last: even after a worker got
// sleepy, odd after work was announced. Publishers therefore only write when
// someone is sleepy; otherwise announcing work is a single load.
//
// Every sleeper is also idle (sleeping <= idle), so awake_but_idle() never
// wraps; builds with assertions check that at every change of a count.
class IdleCounters {
public:
    class Snapshot {
    public:
        explicit constexpr Snapshot(std::uint64_t word) noexcept : word_(word) {}
        constexpr std::uint32_t sleeping() const noexcept {
            return static_cast<std::uint32_t>(word_ & 0xffff);
        }
        constexpr std::uint32_t idle() const noexcept {
            return static_cast<std::uint32_t>((word_ >> 16) & 0xffff);
        }
        constexpr std::uint32_t awake_but_idle() const noexcept { return idle() - sleeping(); }
        constexpr std::uint32_t jobs_event() const noexcept {
            return static_cast<std::uint32_t>(word_ >> 32);
        }
        constexpr std::uint64_t word() const noexcept { return word_; }

    private:
        std::uint64_t word_;
    };

    static constexpr std::uint64_t one_sleeping = 1;
    static constexpr std::uint64_t one_idle = std::uint64_t{1} << 16;
    static constexpr std::uint64_t one_jobs_event = std::uint64_t{1} << 32;
    static_assert(max_worker_count <= 0xffff, "worker counts must fit 16 bits");

    explicit IdleCounters(std::uint64_t initial = 0) noexcept : word_(initial) {}

    Snapshot load() const noexcept { return Snapshot(word_.load(std::memory_order_seq_cst)); }

    // Both return the counters as they were before the change.
    Snapshot add_idle() noexcept {
        const Snapshot before(word_.fetch_add(one_idle, std::memory_order_seq_cst));
        assert(before.idle() < max_worker_count && "more idle workers than a pool can have");
        return before;
    }
    Snapshot sub_idle() noexcept {
        const Snapshot before(word_.fetch_sub(one_idle, std::memory_order_seq_cst));
        assert(before.idle() > 0 && "an idle worker left that was never counted");
        assert(before.sleeping() < before.idle() && "a worker left the idle count still asleep");
        return before;
    }

    // Fails if anything changed since `seen`, in particular the JEC.
    bool try_add_sleeping(Snapshot seen) noexcept {
        assert(seen.sleeping() < seen.idle() && "a worker that is not idle went to sleep");
        std::uint64_t expected = seen.word();
        return word_.compare_exchange_strong(expected, expected + one_sleeping,
                                             std::memory_order_seq_cst);
    }
    void sub_sleeping() noexcept {
        [[maybe_unused]] const Snapshot before(
            word_.fetch_sub(one_sleeping, std::memory_order_seq_cst));
        assert(before.sleeping() > 0 && "a sleeper was woken that was never counted");
    }

    // Makes the JEC even (sleepy); returns the counters after the change.
    Snapshot announce_sleepy() noexcept { return bump_jobs_event_when(1); }
    // Makes the JEC odd (new work) if a worker got sleepy since the last
    // announcement; returns the counters after the change.
    Snapshot announce_new_work() noexcept { return bump_jobs_event_when(0); }

private:
    // The JEC lives in the top bits, so its wrap-around carries out of the word
    // and never disturbs the counts.
    Snapshot bump_jobs_event_when(std::uint32_t parity) noexcept {
        std::uint64_t current = word_.load(std::memory_order_seq_cst);
        for (;;) {
            if ((Snapshot(current).jobs_event() & 1) != parity) {
                return Snapshot(current);
            }
            const std::uint64_t bumped = current + one_jobs_event;
            if (word_.compare_exchange_weak(current, bumped, std::memory_order_seq_cst)) {
                return Snapshot(bumped);
            }
        }
    }

    std::atomic<std::uint64_t> word_;
};

}  // namespace zorvane::pool
