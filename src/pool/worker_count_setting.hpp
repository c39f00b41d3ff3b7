#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvane::pool {

// Accepts an optional leading '+' followed by one or more ASCII digits and
// nothing else; values that do not fit 64 bits are rejected.
std::optional<std::uint64_t> parse_worker_count(std::string_view text);

// `primary` wins when it holds a valid count; a valid 0 there means "one worker
// per processor" and deliberately silences `secondary`. Anything else falls
// back to `secondary` (when positive) and then to `processors`. The result is
// capped at max_worker_count. Null pointers mean "not set".
std::size_t choose_worker_count(const char* primary, const char* secondary, std::size_t processors);

// CPUs this process may run on (its affinity mask), at least 1.
std::size_t processor_count();

// Applies choose_worker_count to ZORVANE_NUM_THREADS and ZORVANE_NUM_CPUS.
std::size_t worker_count_from_environment();

}  // namespace zorvane::pool
