#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace zorvane::pool::testing {

// What tasks in these tests throw.
class TaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Carries TaskError across threads in a move-only record (as the production
// boundary may) and aborts on anything else, like the real one.
struct TestBoundary {
    struct Failure {
        std::unique_ptr<std::string> message;
    };

    static Failure capture_current() noexcept {
        try {
            throw;
        } catch (const TaskError& error) {
            return Failure{std::make_unique<std::string>(error.what())};
        } catch (...) {
            std::fputs("unexpected exception type at a task boundary\n", stderr);
            std::abort();
        }
    }

    [[noreturn]] static void resume(Failure&& failure) { throw TaskError(*failure.message); }
};

}  // namespace zorvane::pool::testing
