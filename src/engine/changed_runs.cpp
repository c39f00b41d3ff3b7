/*
 * Builds the escape text that redraws only what changed between two frames. For each line it trims
 * the unchanged cells at both ends and moves the cursor there with CSI sequences. It then hands
 * the remaining span to write_half_blocks as a one-line picture of its own.
 */
#include "engine/changed_runs.hpp"

#include <algorithm>
#include <vector>

namespace zorvane::engine {
namespace {

bool cell_differs(KeyRows before, KeyRows after, std::size_t line, std::size_t x) noexcept {
    return before.row(2 * line)[x] != after.row(2 * line)[x] ||
           before.row(2 * line + 1)[x] != after.row(2 * line + 1)[x];
}

void append_number_move(std::string& out, std::size_t count, char final) {
    out += "\x1b[";
    out += std::to_string(count);
    out += final;
}

}  // namespace

std::string changed_runs(KeyRows before, KeyRows after, CellCodes codes, std::size_t left) {
    const std::size_t width = after.width;
    const std::size_t lines = after.lines();
    std::string out;
    // The changed cells of one line as a picture of their own, two rows of
    // keys, so that the whole-frame writer writes them.
    std::vector<Key> span(2 * width);
    std::vector<char> text(half_block_bound(width, 1));
    // The cursor starts below the frame, so the first changed line lies above it and is reached
    // with F, which also puts it at column one. Later lines lie below and are reached with B,
    // which keeps the column.
    std::size_t row = lines;  // the cursor's line, from the frame's top
    bool at_line_start = true;
    for (std::size_t line = 0; line < lines; ++line) {
        std::size_t first = 0;
        while (first < width && !cell_differs(before, after, line, first)) {
            ++first;
        }
        if (first == width) {
            continue;
        }
        std::size_t last = width - 1;
        // Stops at first at the latest, since that cell is known to differ.
        while (!cell_differs(before, after, line, last)) {
            --last;
        }
        if (line < row) {
            append_number_move(out, row - line, 'F');  // to the line's start
            at_line_start = true;
        } else if (line > row) {
            append_number_move(out, line - row, 'B');
        }
        const std::size_t column = left + first;
        // G counts columns from one, hence column + 1. At column zero a carriage return does the
        // same job, unless F already left the cursor there.
        if (column > 0) {
            append_number_move(out, column + 1, 'G');
        } else if (!at_line_start) {
            out += '\r';
        }
        const std::size_t cells = last + 1 - first;
        // The span holds the upper row first, then the lower, each cells long, matching the
        // two-row layout passed to write_half_blocks.
        std::copy_n(after.row(2 * line) + first, cells, span.begin());
        std::copy_n(after.row(2 * line + 1) + first, cells, span.begin() + cells);
        char* end = write_half_blocks(KeyRows{span.data(), cells, 2}, 0, 1, codes, text.data());
        out.append(text.data(),
                   static_cast<std::size_t>(end - 1 - text.data()));  // not its newline
        row = line;
        at_line_start = false;
    }
    if (!out.empty()) {
        out += '\r';
        append_number_move(out, lines - row, 'B');
    }
    return out;
}

}  // namespace zorvane::engine
