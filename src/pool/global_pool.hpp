#pragma once

#include "pool/pool_unavailable.hpp"
#include "pool/work_stealing_pool.hpp"

namespace zorvane::pool {

// The process-wide pool, created on first use with
// worker_count_from_environment() workers and never destroyed. Throws
// PoolUnavailable if it could not be created (on this or an earlier call).
// In a child created by fork() it is created afresh: the parent's workers do
// not exist there.
WorkStealingPool& global_pool();

}  // namespace zorvane::pool
