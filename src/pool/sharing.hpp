#pragma once

namespace zorvane::pool {

// Whether a job offered to other workers is worth waking one for. A sleeping
// worker takes tens of microseconds to run again and costs its waker several,
// so work smaller than that is better done by its owner; it is still offered
// quietly, so that a worker already awake and searching may take it.
enum class Sharing {
    wake_if_needed,
    quiet,
};

}  // namespace zorvane::pool
