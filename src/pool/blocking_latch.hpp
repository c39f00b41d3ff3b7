#pragma once

#include <condition_variable>
#include <mutex>

namespace zorvane::pool {

// What a thread outside the pool sleeps on while its job runs: it must not
// spin, and it must be able to destroy the latch the moment wait() returns.
// That is why set() notifies while still holding the mutex: the waiter cannot
// get past wait() before set() has released it for the last time.
class BlockingLatch {
public:
    void set() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_one();
    }

    void wait() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace zorvane::pool
