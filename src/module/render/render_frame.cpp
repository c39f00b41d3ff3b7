#include "module/render/render_frame.hpp"

#include "common/carried_failure.hpp"
#include "common/internal_failure.hpp"
#include "pool/bands.hpp"
#include "pool/global_pool.hpp"

#include <limits>
#include <string>

namespace zorvane {
namespace {

// Below this many cells a band is rendered sooner by the worker that cut it
// than a sleeping worker could be woken to take it: a cell takes about 0.7 ns,
// so this is some 45 us of work, while a wake-up here costs the waker up to
// 25 us and the woken worker 10 to 90 us before it runs. Measured on frames
// from 120x200 to 1000x1000: halves of 4096 cells cost twice the context
// switches of 65536 and saved no time; the str building that follows the
// rendering, on the calling thread, dominates every one of them. Smaller
// halves are still offered, but only to workers already awake.
constexpr std::uint64_t sharing_grain_cells = std::uint64_t{1} << 16;

// The fewest row pairs of `columns` cells that make a band worth a wake-up;
// a frame without columns has no work worth sharing at all.
std::size_t shared_row_pairs_from(std::size_t columns) {
    if (columns == 0) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>((sharing_grain_cells + columns - 1) / columns);
}

pool::WorkStealingPool& shared_pool() {
    try {
        return pool::global_pool();
    } catch (const pool::PoolUnavailable& unavailable) {
        raise_internal_failure(std::string("The global thread pool has not been initialized.: ") +
                               unavailable.what());
    }
}

}  // namespace

CellIndexPairs render_frame(const ImageView& view, std::size_t palette_size) {
    const std::size_t row_pairs = view.rows / 2;
    pool::WorkStealingPool& workers = shared_pool();
    CellIndexPairs cells(row_pairs, view.cols, index_width_for(palette_size));
    // Every band writes its row pairs straight into their slots of the
    // frame, sized once before the first cut.
    auto render_band = [&](std::size_t first, std::size_t last) {
        // Row pairs without columns hold nothing but their implied newline:
        // the cost of such a frame must not grow with its row count.
        if (cells.columns() == 0) {
            return;
        }
        with_index_type(cells.index_width(), [&](auto index) {
            using Index = decltype(index);
            for (std::size_t pair = first; pair < last; ++pair) {
                render_row_pair(view, palette_size, 2 * pair + 1, cells.row_pair<Index>(pair));
            }
        });
    };
    pool::run_in_bands<CarriedFailure>(
        &workers, 0, row_pairs, pool::BandGrain{1, shared_row_pairs_from(view.cols)}, render_band);
    return cells;
}

}  // namespace zorvane
