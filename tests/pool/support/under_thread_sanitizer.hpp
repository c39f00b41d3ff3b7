#pragma once

namespace zorvane::pool::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

// Iteration counts for the heavy tests: TSan slows everything down ~10x.
constexpr long scaled_for_sanitizer(long normal, long under_tsan) {
    return under_thread_sanitizer ? under_tsan : normal;
}

}  // namespace zorvane::pool::testing
