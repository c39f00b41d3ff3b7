/*
 * Test-build check of whether ZORVANE_INJECT_FAULT names the failure point asked about.
 */
#include "common/fault_injection.hpp"

#ifdef ZORVANE_FAULT_INJECTION

#include <cstdlib>

namespace zorvane {

bool fault_injected(std::string_view point) noexcept {
    const char* chosen = std::getenv("ZORVANE_INJECT_FAULT");
    return chosen != nullptr && point == chosen;
}

}  // namespace zorvane

#endif
