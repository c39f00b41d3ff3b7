#pragma once

namespace zorvane {

// Writes the current thread's stack to standard error, one frame a line.
// The short form leaves out the frames of the failure machinery itself.
void write_backtrace(bool full) noexcept;

}  // namespace zorvane
