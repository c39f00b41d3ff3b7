/*
 * Tests LazyPool, which builds its WorkStealingPool through a factory on the first get(). When
 * that first creation fails, get() must throw PoolUnavailable with "could not create" and the
 * cause. Later calls must throw "already attempted" with the same cause, without running the
 * factory again. Threads that call get() for the first time at once must see one factory run and
 * must all get the same pool.
 */
#include "pool/lazy_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pool/pool_unavailable.hpp"

namespace zorvane::pool {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Returns the PoolUnavailable message, or "(no failure)" so that a get() which succeeds fails the
// `contains` checks instead of passing quietly.
std::string failure_of(LazyPool& lazy) {
    try {
        lazy.get();
    } catch (const PoolUnavailable& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(LazyPool, FailedCreationIsReportedThenRememberedWithoutRetrying) {
    const struct {
        const char* name;
        LazyPool::Factory factory;
        const char* cause;
    } cases[] = {
        {"thread start failed",
         []() -> std::unique_ptr<WorkStealingPool> {
             // The expected cause is what system_error's what() builds: the given text, then ": ",
             // then the message for EAGAIN.
             throw std::system_error(EAGAIN, std::generic_category(), "starting worker");
         },
         "starting worker: Resource temporarily unavailable"},
        {"foreign exception", []() -> std::unique_ptr<WorkStealingPool> { throw 7; },
         "unknown error"},
        {"no pool", [] { return std::unique_ptr<WorkStealingPool>(); }, "no pool was created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int attempts = 0;
        // Counts the factory calls, so attempts == 1 after three get() calls shows the failure was
        // remembered and not retried.
        LazyPool lazy([&] {
            ++attempts;
            return c.factory();
        });
        const std::string first = failure_of(lazy);
        EXPECT_PRED2(contains, first, "could not create");
        EXPECT_PRED2(contains, first, c.cause);
        for (int later = 0; later < 2; ++later) {
            const std::string again = failure_of(lazy);
            EXPECT_PRED2(contains, again, "already attempted");
            EXPECT_PRED2(contains, again, c.cause);
        }
        EXPECT_EQ(attempts, 1);
    }
}

TEST(LazyPool, ConcurrentFirstCallersShareOnePool) {
    std::atomic<int> created{0};
    LazyPool lazy([&] {
        created.fetch_add(1);
        std::this_thread::sleep_for(20ms);  // keep the others waiting at the door
        return std::make_unique<WorkStealingPool>(2);
    });
    constexpr int caller_count = 16;
    // Releases all 16 threads together, so several of them reach get() while the one factory call
    // is still sleeping.
    std::latch start(caller_count);
    // Each thread writes only its own slot, and the joins below make those writes visible before
    // they are read.
    std::vector<WorkStealingPool*> seen(caller_count);
    std::vector<std::thread> callers;
    for (int i = 0; i < caller_count; ++i) {
        callers.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &lazy.get();
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(created.load(), 1);
    for (WorkStealingPool* pool : seen) {
        EXPECT_EQ(pool, seen.front());
    }
    EXPECT_EQ(seen.front()->size(), 2u);
}

}  // namespace
}  // namespace zorvane::pool
