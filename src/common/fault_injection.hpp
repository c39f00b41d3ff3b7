#pragma once

// Failure points that only a test build has: the failures they provoke (the
// exception class cannot be made, a report fails half way, a release step
// fails while unwinding) cannot be caused from Python. A released module has
// none of them; each check is a constant false there.

#include <string_view>

namespace zorvane {

#ifdef ZORVANE_FAULT_INJECTION
// True if ZORVANE_INJECT_FAULT names `point`.
[[nodiscard]] bool fault_injected(std::string_view point) noexcept;
#else
[[nodiscard]] constexpr bool fault_injected(std::string_view) noexcept {
    return false;
}
#endif

}  // namespace zorvane
