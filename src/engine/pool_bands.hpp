#pragma once

// Work on rows split into bands on the project's pool, each band done by
// whichever worker takes it. Below `rows_per_band` rows the caller does it
// all itself: waking a sleeping worker costs more than a small picture.

#include "engine/band_failure.hpp"
#include "pool/fork_join.hpp"
#include "pool/global_pool.hpp"

#include <cstddef>

namespace zorvane::engine {

namespace detail {

struct BandDone {};

template <class Work>
void split_into_bands(pool::WorkStealingPool& workers, std::size_t first, std::size_t last,
                      std::size_t rows_per_band, Work& work) {
    if (last - first <= rows_per_band) {
        work(first, last);
        return;
    }
    const std::size_t middle = first + (last - first) / 2;
    static_cast<void>(pool::fork_join<BandFailure>(
        workers,
        [&](bool) {
            split_into_bands(workers, first, middle, rows_per_band, work);
            return BandDone{};
        },
        [&](bool) {
            split_into_bands(workers, middle, last, rows_per_band, work);
            return BandDone{};
        }));
}

}  // namespace detail

// Calls work(first, last) over [first, last) in bands of at most
// `rows_per_band` rows (at least one), in parallel where the pool has room.
// A failure in any band is raised here once every band has ended. Without a
// pool (its threads could not be started) the caller does every band.
template <class Work>
void run_in_bands(std::size_t first, std::size_t last, std::size_t rows_per_band, Work& work) {
    if (last - first <= rows_per_band) {
        work(first, last);
        return;
    }
    pool::WorkStealingPool* workers = nullptr;
    try {
        workers = &pool::global_pool();
    } catch (const pool::PoolUnavailable&) {
        work(first, last);
        return;
    }
    detail::split_into_bands(*workers, first, last, rows_per_band, work);
}

}  // namespace zorvane::engine
