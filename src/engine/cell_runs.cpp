/*
 * Scans each text line's two pixel rows cell by cell, merges equal neighbouring cells into runs,
 * records every run longer than one cell, and ends each line with line_end.
 */
#include "engine/cell_runs.hpp"

namespace zorvane::engine {

CellRuns cell_runs(KeyRows keys) {
    CellRuns runs;
    for (std::size_t line = 0; line < keys.lines(); ++line) {
        const Key* upper = keys.row(2 * line);
        const Key* lower = keys.row(2 * line + 1);
        std::int64_t length = 0;
        for (std::size_t x = 0; x < keys.width; ++x) {
            const CellPair pair = cell_pair(lower[x], upper[x]);
            // length is reset for each line, so a run never reaches across a line_end. On the
            // first line, pairs A A B give pairs A, B, line_end and long_runs 0, 2.
            if (length > 0 && pair == runs.pairs.back()) {
                ++length;
                continue;
            }
            if (length > 1) {
                runs.long_runs.push_back(static_cast<std::int64_t>(runs.pairs.size()) - 1);
                runs.long_runs.push_back(length);
            }
            runs.pairs.push_back(pair);
            length = 1;
        }
        if (length > 1) {
            runs.long_runs.push_back(static_cast<std::int64_t>(runs.pairs.size()) - 1);
            runs.long_runs.push_back(length);
        }
        runs.pairs.push_back(line_end);
    }
    return runs;
}

}  // namespace zorvane::engine
