#include "module/render/render_frame.hpp"

#include "common/internal_failure.hpp"
#include "module/render/task_boundary.hpp"
#include "pool/fork_join.hpp"
#include "pool/global_pool.hpp"

#include <algorithm>
#include <limits>

namespace zorvane {
namespace {

// A contiguous run of row pairs. Every piece writes its row pairs straight
// into their slots of the frame, which was sized once before the first cut,
// so joining two halves is only checking that they meet.
struct Piece {
    std::size_t first = 0;
    std::size_t count = 0;

    [[nodiscard]] Piece followed_by(const Piece& right) const {
        if (count != 0 && right.count != 0 && first + count != right.first) {
            raise_internal_failure("row-pair pieces joined out of order");
        }
        return count == 0 ? right : Piece{first, count + right.count};
    }
};

// What every piece of one render_frame call reads.
struct RenderJob {
    const ImageView& view;
    std::uint64_t palette_size;
    CellIndexPairs& cells;
    pool::WorkStealingPool& pool;
    std::uint64_t workers;
    std::uint64_t shared_row_pairs;  // a right half this long may wake a worker
};

// Below this many cells a piece is rendered sooner by the worker that cut it
// than a sleeping worker could be woken to take it: a cell takes about 0.7 ns,
// so this is some 45 us of work, while a wake-up here costs the waker up to
// 25 us and the woken worker 10 to 90 us before it runs. Measured on frames
// from 120x200 to 1000x1000: halves of 4096 cells cost twice the context
// switches of 65536 and saved no time; the str building that follows the
// rendering, on the calling thread, dominates every one of them. Smaller
// halves are still offered, but only to workers already awake.
constexpr std::uint64_t sharing_grain_cells = std::uint64_t{1} << 16;

// The fewest row pairs of `columns` cells that make a piece worth a wake-up;
// a frame without columns has no work worth sharing at all.
std::uint64_t shared_row_pairs_from(std::uint64_t columns) {
    if (columns == 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return (sharing_grain_cells + columns - 1) / columns;
}

pool::Sharing sharing_for(const RenderJob& job, const Piece& piece) {
    return piece.count >= job.shared_row_pairs ? pool::Sharing::wake_if_needed
                                               : pool::Sharing::quiet;
}

Piece render_sequentially(const RenderJob& job, Piece piece) {
    // Row pairs without columns hold nothing but their implied newline: the
    // cost of such a frame must not grow with its row count.
    if (job.cells.columns() == 0) {
        return piece;
    }
    with_index_type(job.cells.index_width(), [&](auto index) {
        using Index = decltype(index);
        for (std::size_t pair = piece.first; pair < piece.first + piece.count; ++pair) {
            render_row_pair(job.view, job.palette_size, 2 * pair + 1,
                            job.cells.row_pair<Index>(pair));
        }
    });
    return piece;
}

// Cuts while the split budget lasts; a half that moved to another thread
// restarts with at least the worker count, so pieces keep being cut while
// some threads would otherwise idle.
Piece render_piece(const RenderJob& job, Piece piece, std::uint64_t budget, bool moved) {
    if (piece.count / 2 == 0) {
        return render_sequentially(job, piece);
    }
    std::uint64_t next_budget;
    if (moved) {
        next_budget = std::max(budget / 2, job.workers);
    } else if (budget == 0) {
        return render_sequentially(job, piece);
    } else {
        next_budget = budget / 2;
    }
    const Piece left{piece.first, piece.count / 2};
    const Piece right{piece.first + left.count, piece.count - left.count};
    auto [left_done, right_done] = pool::fork_join<RenderTaskBoundary>(
        job.pool, [&](bool left_moved) { return render_piece(job, left, next_budget, left_moved); },
        [&](bool right_moved) { return render_piece(job, right, next_budget, right_moved); },
        sharing_for(job, right));
    return left_done.followed_by(right_done);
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
    pool::WorkStealingPool& pool = shared_pool();
    const std::uint64_t workers = pool.size();
    CellIndexPairs cells(row_pairs, view.cols, index_width_for(palette_size));
    const RenderJob job{view, palette_size, cells, pool, workers, shared_row_pairs_from(view.cols)};
    // The larger of the worker count and P div (2^63 - 1). The second term is
    // 0 for every frame that memory can hold; it is part of the budget's rule,
    // kept as the rule states it rather than folded into the worker count.
    const std::uint64_t budget =
        std::max<std::uint64_t>(workers, row_pairs / std::numeric_limits<std::int64_t>::max());
    const Piece done = render_piece(job, Piece{0, row_pairs}, budget, false);
    if (done.first != 0 || done.count != row_pairs) {
        raise_internal_failure("row-pair pieces do not cover the frame");
    }
    return cells;
}

}  // namespace zorvane
