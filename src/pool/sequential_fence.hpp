#pragma once

#include <atomic>

namespace zorvane::pool {

// The store-then-load handshakes (a thief against a popping owner, a work
// publisher against a worker about to sleep) each need a full fence between
// one side's store and its following load. ThreadSanitizer does not model
// fences, and GCC refuses to compile them under it unless told otherwise. That
// is harmless here: no plain data is ever handed over by a fence alone (every
// hand-off is a release store or RMW paired with an acquire load, which TSan
// does see), and the instruction still orders the hardware.
inline void sequential_fence() noexcept {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic pop
#endif
}

}  // namespace zorvane::pool
