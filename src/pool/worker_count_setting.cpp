/*
 * Decides how many workers to start. Environment text is parsed strictly, the first of
 * ZORVANE_NUM_THREADS and ZORVANE_NUM_CPUS that qualifies wins, and otherwise the count of CPUs in
 * the affinity mask is used, or failing that the online processor count. The result is capped at
 * max_worker_count.
 */
#include "pool/worker_count_setting.hpp"

#include "pool/worker_limit.hpp"

#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zorvane::pool {
namespace {

std::optional<std::uint64_t> parse_if_set(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return parse_worker_count(text);
}

// Affinity masks are sized by the kernel's CPU limit, which may exceed the
// 1024 CPUs of a plain cpu_set_t; grow the set until the kernel accepts it.
std::optional<std::size_t> cpus_in_affinity_mask() {
    // Doubling from 1024 up to 1 << 22 allows 13 attempts before the mask is given up on.
    constexpr std::size_t largest_attempt = std::size_t{1} << 22;
    for (std::size_t cpus = 1024; cpus <= largest_attempt; cpus *= 2) {
        struct CpuSetDeleter {
            void operator()(cpu_set_t* set) const noexcept { CPU_FREE(set); }
        };
        std::unique_ptr<cpu_set_t, CpuSetDeleter> set(CPU_ALLOC(cpus));
        if (!set) {
            return std::nullopt;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(0, bytes, set.get()) == 0) {
            return static_cast<std::size_t>(CPU_COUNT_S(bytes, set.get()));
        }
        // EINVAL means the set was smaller than the kernel's mask, so the loop doubles it; any
        // other error ends the attempt and processor_count falls back to sysconf.
        if (errno != EINVAL) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_worker_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: value * 10 + digit fits only when value <= (max - digit) /
        // 10, so "18446744073709551615" is accepted and "18446744073709551616" is rejected at its
        // last digit.
        if (value > (largest - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::size_t choose_worker_count(const char* primary, const char* secondary,
                                std::size_t processors) {
    const std::uint64_t fallback = std::max<std::size_t>(processors, 1);
    std::uint64_t chosen = fallback;
    if (const auto from_primary = parse_if_set(primary)) {
        // A valid primary of 0 picks the fallback and skips secondary; an unset or malformed
        // primary falls through to secondary, which counts only when positive.
        chosen = *from_primary > 0 ? *from_primary : fallback;
    } else if (const auto from_secondary = parse_if_set(secondary);
               from_secondary && *from_secondary > 0) {
        chosen = *from_secondary;
    }
    // Capping in 64 bits before narrowing turns a setting like 100000 into max_worker_count
    // instead of letting it wrap in a narrower size_t.
    return static_cast<std::size_t>(std::min<std::uint64_t>(chosen, max_worker_count));
}

std::size_t processor_count() {
    if (const auto in_mask = cpus_in_affinity_mask(); in_mask && *in_mask > 0) {
        return *in_mask;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, and the pool still gets one worker.
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::size_t worker_count_from_environment() {
    return choose_worker_count(std::getenv("ZORVANE_NUM_THREADS"), std::getenv("ZORVANE_NUM_CPUS"),
                               processor_count());
}

}  // namespace zorvane::pool
