#pragma once

// The one way work on a range (rows, row pairs, blocks) is split into bands
// on the pool. A band is cut in halves while the split budget lasts; the
// budget starts at the worker count, halves at each cut, and starts again
// from the worker count in a half that moved to another thread, so that
// bands keep being cut while some workers would otherwise idle. No band of
// `uncut` items or fewer is ever cut, and a half smaller than `worth_waking`
// is offered only to workers already awake (see Sharing).

#include "pool/fork_join.hpp"
#include "pool/work_stealing_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zorvane::pool {

struct BandGrain {
    std::size_t uncut = 1;
    std::size_t worth_waking = 1;
};

namespace detail {

struct BandsDone {};

template <class Boundary, class Work>
struct BandSplit {
    WorkStealingPool& workers;
    BandGrain grain;
    Work& work;

    void run(std::size_t first, std::size_t last, std::uint64_t budget, bool moved) const {
        const std::size_t count = last - first;
        if (count <= grain.uncut || (!moved && budget == 0)) {
            work(first, last);
            return;
        }
        const std::uint64_t next_budget =
            moved ? std::max<std::uint64_t>(budget / 2, workers.size()) : budget / 2;
        const std::size_t middle = first + count / 2;
        const Sharing right_sharing =
            last - middle >= grain.worth_waking ? Sharing::wake_if_needed : Sharing::quiet;
        static_cast<void>(fork_join<Boundary>(
            workers,
            [&](bool left_moved) {
                run(first, middle, next_budget, left_moved);
                return BandsDone{};
            },
            [&](bool right_moved) {
                run(middle, last, next_budget, right_moved);
                return BandsDone{};
            },
            right_sharing));
    }
};

}  // namespace detail

// Calls work(first, last) over bands covering [first, last), in parallel
// where `workers` has room; without a pool (null) the caller does it all.
// Failures cross back through `Boundary` (see fork_join): one in any band is
// resumed here once every band has ended, the one earliest in the range
// first.
template <class Boundary, class Work>
void run_in_bands(WorkStealingPool* workers, std::size_t first, std::size_t last, BandGrain grain,
                  Work& work) {
    if (workers == nullptr) {
        work(first, last);
        return;
    }
    // The larger of the worker count and the count divided by the longest
    // band allowed (none, so the second term is 0 for every range memory can
    // hold); kept as the budget's rule states it.
    const std::uint64_t budget = std::max<std::uint64_t>(
        workers->size(), (last - first) / std::numeric_limits<std::int64_t>::max());
    detail::BandSplit<Boundary, Work>{*workers, grain, work}.run(first, last, budget, false);
}

}  // namespace zorvane::pool
