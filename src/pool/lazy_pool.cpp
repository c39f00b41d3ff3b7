/*
 * Creates the pool at most once under a mutex and publishes it through an atomic pointer, so later
 * get() calls cost one acquire load; a failed attempt keeps its cause, and every later call throws
 * with it.
 */
#include "pool/lazy_pool.hpp"

#include "pool/pool_unavailable.hpp"

#include <exception>
#include <utility>

namespace zorvane::pool {

LazyPool::LazyPool(Factory factory) : factory_(std::move(factory)) {}

WorkStealingPool& LazyPool::get() {
    if (WorkStealingPool* const pool = ready_.load(std::memory_order_acquire)) {
        return *pool;
    }
    std::lock_guard<std::mutex> lock(creation_mutex_);
    // Checked again under the lock: another thread may have finished creating the pool while this
    // one waited.
    if (WorkStealingPool* const pool = ready_.load(std::memory_order_relaxed)) {
        return *pool;
    }
    if (attempted_) {
        throw PoolUnavailable(
            "the zorvane worker pool is unavailable: its creation was already attempted "
            "and failed (" +
            failure_cause_ + ")");
    }
    attempted_ = true;
    return create_locked();
}

WorkStealingPool& LazyPool::create_locked() {
    try {
        pool_ = factory_();
    } catch (const std::exception& error) {
        failure_cause_ = error.what();
    } catch (...) {
        failure_cause_ = "unknown error";
    }
    if (!pool_) {
        if (failure_cause_.empty()) {
            failure_cause_ = "no pool was created";
        }
        throw PoolUnavailable("could not create the zorvane worker pool: " + failure_cause_);
    }
    // Release pairs with the acquire load in get(), so a caller that sees the pointer also sees
    // the constructed pool.
    ready_.store(pool_.get(), std::memory_order_release);
    return *pool_;
}

}  // namespace zorvane::pool
