#pragma once

// The engine's work on rows split into bands on the project's pool (the
// pool's one band rule, src/pool/bands.hpp). Below `rows_per_band` rows the
// caller does it all itself, and so it does without a pool (its threads
// could not be started): a picture is still made, on one thread.

#include "common/carried_failure.hpp"
#include "pool/bands.hpp"
#include "pool/global_pool.hpp"

#include <cstddef>

namespace zorvane::engine {

// Calls work(first, last) over [first, last) in bands of at most
// `rows_per_band` rows (at least one), in parallel where the pool has room.
// A failure in any band is raised here once every band has ended.
template <class Work>
void run_in_bands(std::size_t first, std::size_t last, std::size_t rows_per_band, Work& work) {
    pool::WorkStealingPool* workers = nullptr;
    if (last - first > rows_per_band) {
        try {
            workers = &pool::global_pool();
        } catch (const pool::PoolUnavailable&) {
        }
    }
    // Every half of a band worth cutting is worth a wake-up: the bands
    // already hold the work that pays for one.
    pool::run_in_bands<CarriedFailure>(workers, first, last, pool::BandGrain{rows_per_band, 1},
                                       work);
}

}  // namespace zorvane::engine
