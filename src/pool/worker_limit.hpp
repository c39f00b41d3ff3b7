#pragma once

#include <cstddef>

namespace zorvane::pool {

// The sleep bookkeeping packs the idle and sleeping worker counts into 16-bit
// fields of one atomic word, so a pool can never be larger than this.
inline constexpr std::size_t max_worker_count = 65535;

}  // namespace zorvane::pool
