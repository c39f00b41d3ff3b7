#pragma once

#include "pool/job.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zorvane::pool {

// Chase-Lev work-stealing deque over a fixed ring. The owner pushes and pops at
// the bottom, any thread steals from the top. The ring never grows: fork-join
// nesting is logarithmic, and a full ring just makes the owner keep the job.
class ChaseLevDeque {
public:
    static constexpr std::size_t default_capacity = 1024;

    enum class PushOutcome { rejected_full, accepted };

    struct StealOutcome {
        Job* job;        // null when nothing was taken
        bool lost_race;  // another thread took the top job first; worth retrying
    };

    // `capacity` must be a power of two.
    explicit ChaseLevDeque(std::size_t capacity = default_capacity);

    PushOutcome push(Job& job) noexcept;  // owner only
    Job* pop() noexcept;                  // owner only
    StealOutcome steal() noexcept;        // any thread

    // Any thread; a hint only, since the deque may change right after. The
    // loads are sequentially consistent so that a thread that has just
    // stopped searching and then looks here cannot miss a push made by a
    // publisher that saw it still searching.
    bool looks_empty() const noexcept {
        return top_.load(std::memory_order_seq_cst) >= bottom_.load(std::memory_order_seq_cst);
    }

private:
    std::atomic<Job*>& slot(std::int64_t index) const noexcept {
        return slots_[static_cast<std::size_t>(index & mask_)];
    }

    // Separate cache lines: thieves hammer top_, the owner bottom_.
    alignas(64) std::atomic<std::int64_t> top_{0};
    alignas(64) std::atomic<std::int64_t> bottom_{0};
    const std::int64_t capacity_;
    const std::int64_t mask_;
    const std::unique_ptr<std::atomic<Job*>[]> slots_;
};

}  // namespace zorvane::pool
