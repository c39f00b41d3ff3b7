#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorvane::pool::testing {

// A one-shot flag that tasks use to force an interleaving (e.g. "the left task
// waits until the right one runs elsewhere"). The wait has a timeout so that
// an interleaving that never happens fails the test instead of hanging it.
class SignalWithTimeout {
public:
    void raise() {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }

    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace zorvane::pool::testing
