/*
 * Keeps injected jobs in an intrusive FIFO under a mutex, with an atomic length that lets pop()
 * return without locking when nothing is queued.
 */
#include "pool/injector_queue.hpp"

namespace zorvane::pool {

void InjectorQueue::push(Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job.next_in_injector_ = nullptr;
    if (head_ == nullptr) {
        head_ = &job;
    } else {
        tail_->next_in_injector_ = &job;
    }
    tail_ = &job;
    length_.fetch_add(1, std::memory_order_seq_cst);
}

Job* InjectorQueue::pop() noexcept {
    if (looks_empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Job* job = head_;
    // The length was read without the lock, so another worker may have taken the last job since.
    if (job == nullptr) {
        return nullptr;
    }
    head_ = job->next_in_injector_;
    if (head_ == nullptr) {
        tail_ = nullptr;
    }
    length_.fetch_sub(1, std::memory_order_seq_cst);
    return job;
}

}  // namespace zorvane::pool
