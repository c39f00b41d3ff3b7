#pragma once

#include "pool/job.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace zorvane::pool {

// FIFO of jobs handed in by threads outside the pool. Each outside call
// injects exactly one job, so a mutex costs nothing worth avoiding; the
// separate length lets idle workers poll without taking it.
class InjectorQueue {
public:
    void push(Job& job);
    Job* pop() noexcept;
    // Sequentially consistent, as the sleep protocol's last look requires.
    bool looks_empty() const noexcept { return length_.load(std::memory_order_seq_cst) == 0; }

private:
    std::mutex mutex_;
    Job* head_ = nullptr;
    Job* tail_ = nullptr;
    std::atomic<std::size_t> length_{0};
};

}  // namespace zorvane::pool
