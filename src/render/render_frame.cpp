/*
 * Renders each pair of pixel rows into one row pair of cells, passing row 2p+1 for pair p; an odd
 * final row is dropped.
 */
#include "render/render_frame.hpp"

namespace zorvane {

CellStrings render_frame(const ImageView& view, const Palette& palette) {
    const std::size_t row_pairs = view.rows / 2;
    CellStrings frame(row_pairs, view.cols);
    for (std::size_t pair = 0; pair < row_pairs; ++pair) {
        render_row_pair(view, palette, 2 * pair + 1, frame.row_pair(pair));
    }
    return frame;
}

}  // namespace zorvane
