#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "watchdog.hpp"

namespace zorvane::pool::testing {
namespace {

// Most failures of a thread pool are hangs. Every test runs under a watchdog,
// so a hang fails within a minute and names the test, instead of waiting for
// the ctest timeout.
class HangGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        watchdog_ = std::make_unique<Watchdog>(
            std::chrono::seconds(60), std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { watchdog_.reset(); }

    std::unique_ptr<Watchdog> watchdog_;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangGuard);
    return true;
}();

}  // namespace
}  // namespace zorvane::pool::testing
