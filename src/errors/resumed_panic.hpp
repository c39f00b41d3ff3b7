#pragma once

#include "python/owned_ref.hpp"

namespace zorvane {

// A PanicException that Python code let through (a __len__ or __next__ that
// called into a failing native function, say) is not an ordinary error: the
// failure it stands for resumes, carrying the same message.
[[noreturn]] void resume_panic_from_python(OwnedRef panic);

}  // namespace zorvane
