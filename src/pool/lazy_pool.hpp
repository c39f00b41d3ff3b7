#pragma once

#include "pool/work_stealing_pool.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zorvane::pool {

// A pool created by the first get(), exactly once even when many threads ask
// at the same time. A failed creation is remembered and never retried: a
// process that could not start its threads once is unlikely to manage on the
// next call, and retrying would turn every call into a slow failure.
class LazyPool {
public:
    using Factory = std::function<std::unique_ptr<WorkStealingPool>()>;

    explicit LazyPool(Factory factory);

    // Throws PoolUnavailable if this or an earlier creation failed.
    WorkStealingPool& get();

private:
    WorkStealingPool& create_locked();

    const Factory factory_;
    std::atomic<WorkStealingPool*> ready_{nullptr};
    std::mutex creation_mutex_;
    bool attempted_ = false;
    std::string failure_cause_;
    std::unique_ptr<WorkStealingPool> pool_;
};

}  // namespace zorvane::pool
