#include "pool/global_pool.hpp"

#include "pool/lazy_pool.hpp"
#include "pool/worker_count_setting.hpp"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <memory>

namespace zorvane::pool {
namespace {

struct ProcessPool {
    pid_t creator = getpid();
    LazyPool lazy{
        [] { return std::make_unique<WorkStealingPool>(worker_count_from_environment()); }};
};

// Never freed: the pool must outlive every caller, including those running
// during process exit, and its threads are simply abandoned at exit.
std::atomic<ProcessPool*> process_pool{nullptr};

// A forked child inherits the parent's pool without its threads, and maybe
// with mutexes held by threads that no longer exist. Dropping the pointer
// (leaking the object) is all that is safe to do with it.
void forget_pool_in_child() noexcept {
    process_pool.store(nullptr, std::memory_order_relaxed);
}

// Registered when the library is loaded. Should that ever fail, every slow
// path compares process ids instead.
const bool forgets_pool_in_child = pthread_atfork(nullptr, nullptr, &forget_pool_in_child) == 0;

ProcessPool& current_process_pool() {
    ProcessPool* current = process_pool.load(std::memory_order_acquire);
    if (current != nullptr && (forgets_pool_in_child || current->creator == getpid())) {
        return *current;
    }
    auto fresh = std::make_unique<ProcessPool>();
    if (process_pool.compare_exchange_strong(current, fresh.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
        return *fresh.release();
    }
    return *current;  // another thread installed one first
}

}  // namespace

WorkStealingPool& global_pool() {
    return current_process_pool().lazy.get();
}

}  // namespace zorvane::pool
