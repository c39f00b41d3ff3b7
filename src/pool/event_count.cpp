#include "pool/event_count.hpp"

#include "pool/sequential_fence.hpp"

#include <cassert>

namespace zorvane::pool {

EventCount::EventCount(std::size_t worker_count, const InjectorQueue& injector)
    : injector_(injector),
      worker_count_(worker_count),
      slots_(std::make_unique<SleepSlot[]>(worker_count)) {}

EventCount::~EventCount() {
    [[maybe_unused]] const IdleCounters::Snapshot last = counters_.load();
    assert(last.sleeping() == 0 && "a worker is still asleep as its pool goes");
    assert(last.idle() == 0 && "a worker is still searching as its pool goes");
}

IdleState EventCount::start_searching(std::size_t worker_index) noexcept {
    counters_.add_idle();
    return IdleState(worker_index);
}

SearchDuty EventCount::stop_searching() noexcept {
    const IdleCounters::Snapshot before = counters_.sub_idle();
    return before.awake_but_idle() == 1 && before.sleeping() > 0
               ? SearchDuty::wake_one_if_work_is_queued
               : SearchDuty::none;
}

void EventCount::search_failed(IdleState& state, WorkerLatch& latch) noexcept {
    if (!state.sleepy_) {
        state.jobs_event_seen_ = counters_.announce_sleepy().jobs_event();
        sequential_fence();  // the caller's next search must see work published before this
        state.sleepy_ = true;
    } else {
        sleep(state, latch);
    }
}

void EventCount::sleep(IdleState& state, WorkerLatch& latch) noexcept {
    if (!latch.get_sleepy()) {
        return;
    }
    SleepSlot& slot = slots_[state.worker_index_];
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (!latch.fall_asleep()) {
            state.sleepy_ = false;
            return;
        }
        for (;;) {
            const IdleCounters::Snapshot now = counters_.load();
            if (now.jobs_event() != state.jobs_event_seen_) {
                // Work was announced since we got sleepy and our last search missed it:
                // search again, then get sleepy afresh.
                state.sleepy_ = false;
                latch.mark_awake();
                return;
            }
            if (counters_.try_add_sleeping(now)) {
                break;
            }
        }
        // The JEC is 32 bits and could, in theory, come back to the value we saw.
        // Deque jobs always have an awake owner who will run them; an injected job
        // has nobody, so make sure none slipped past.
        sequential_fence();
        if (!injector_.looks_empty()) {
            counters_.sub_sleeping();  // nobody will wake us, so undo it ourselves
            state.sleepy_ = false;
            latch.mark_awake();
            return;
        }
        slot.blocked.store(1, std::memory_order_relaxed);
    }
    slot.blocked.wait_while(1);
    state.sleepy_ = false;
    latch.mark_awake();
}

void EventCount::new_work() noexcept {
    sequential_fence();  // pairs with the one a worker executes when it gets sleepy
    const IdleCounters::Snapshot now = counters_.announce_new_work();
    // An awake searcher will find the job; if it takes another one instead,
    // it passes the duty on (stop_searching).
    if (now.sleeping() > 0 && now.awake_but_idle() == 0) {
        wake_one();
    }
}

bool EventCount::wake_worker(std::size_t worker_index) noexcept {
    SleepSlot& slot = slots_[worker_index];
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.blocked.load(std::memory_order_relaxed) == 0) {
            return false;
        }
        // Counted awake here rather than by the sleeper, so that publishers
        // stop counting it as asleep right away; and before its word is
        // cleared, because a sleeper that sees the word change may leave at
        // once, stop searching, and must not be counted asleep after that.
        counters_.sub_sleeping();
        slot.blocked.store(0, std::memory_order_release);
    }
    wake_ups_.fetch_add(1, std::memory_order_relaxed);
    slot.blocked.wake_one();  // slots live as long as the pool
    return true;
}

void EventCount::wake_one() noexcept {
    for (std::size_t index = 0; index < worker_count_; ++index) {
        if (wake_worker(index)) {
            return;
        }
    }
}

}  // namespace zorvane::pool
