/*
 * Tests how the worker count is chosen. parse_worker_count accepts only an optional '+' followed
 * by decimal digits that fit in 64 bits. choose_worker_count takes the primary text, then the
 * secondary, then the processor count, caps the result at 65535, and treats a valid 0 as the
 * processor count. processor_count must stay within the configured processors and follow the
 * thread's affinity mask. worker_count_from_environment reads ZORVANE_NUM_THREADS as primary and
 * ZORVANE_NUM_CPUS as secondary, and ScopedVariable restores each variable after its case.
 */
#include "pool/worker_count_setting.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace zorvane::pool {
namespace {

constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

TEST(ParseWorkerCount, AcceptsDigitsWithOptionalPlus) {
    const struct {
        const char* text;
        std::uint64_t expected;
    } cases[] = {
        {"0", 0},
        {"8", 8},
        {"+8", 8},
        {"007", 7},
        {"+0", 0},
        {"18446744073709551615", uint64_max},
        {"000000000000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_worker_count(c.text), std::optional<std::uint64_t>(c.expected))
            << '"' << c.text << '"';
    }
}

TEST(ParseWorkerCount, RejectsEverythingElse) {
    // Whitespace anywhere, any sign other than one leading '+', other number formats, and the
    // 64-bit maximum plus one are all rejected.
    const char* const cases[] = {
        "",
        "+",
        "++8",
        " 8",
        "8 ",
        "\t8",
        "8\n",
        "-1",
        "-0",
        "8x",
        "0x10",
        "1e3",
        "8.0",
        "+-8",
        "18446744073709551616",
        "99999999999999999999",
    };
    for (const char* text : cases) {
        EXPECT_EQ(parse_worker_count(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(ChooseWorkerCount, FollowsPrimaryThenSecondaryThenProcessors) {
    const struct {
        const char* primary;
        const char* secondary;
        std::size_t processors;
        std::size_t expected;
    } cases[] = {
        {"+8", nullptr, 4, 8},
        {"3", "6", 4, 3},
        {"0", "6", 4, 4},  // a valid zero means "processors" and silences the secondary
        {"70000", nullptr, 4, 65535},
        {"65535", nullptr, 4, 65535},
        {"18446744073709551615", "6", 4, 65535},
        {" 8", "6", 4, 6},
        {"8 ", "6", 4, 6},
        {"-1", "6", 4, 6},
        {"", "6", 4, 6},
        {"18446744073709551616", "6", 4, 6},
        {nullptr, "6", 4, 6},
        {nullptr, "+70000", 4, 65535},
        {nullptr, "0", 4, 4},
        {"junk", "0", 4, 4},
        {"junk", "junk", 4, 4},
        {nullptr, nullptr, 4, 4},
        {nullptr, nullptr, 100000, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_worker_count(c.primary, c.secondary, c.processors), c.expected)
            << "primary=" << (c.primary ? c.primary : "(unset)")
            << " secondary=" << (c.secondary ? c.secondary : "(unset)")
            << " processors=" << c.processors;
    }
}

TEST(ProcessorCount, LiesBetweenOneAndTheConfiguredProcessors) {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const std::size_t count = processor_count();
    EXPECT_GE(count, 1u);
    // sysconf returns -1 when it cannot tell, and then there is no upper bound to check.
    if (configured > 0) {
        EXPECT_LE(count, static_cast<std::size_t>(configured));
    }
}

TEST(ProcessorCount, FollowsTheAffinityMask) {
    // On a separate thread, so the rest of the test process keeps its mask.
    std::optional<std::size_t> seen;
    bool restricted = false;
    // sched_getaffinity and sched_setaffinity with pid 0 act on the calling thread, so only this
    // joined helper thread is restricted.
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            return;
        }
        int first = 0;
        // Finds the lowest CPU the thread may run on, so pinning to it alone should make
        // processor_count() return 1.
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) {
            ++first;
        }
        cpu_set_t single;
        CPU_ZERO(&single);
        CPU_SET(first, &single);
        if (sched_setaffinity(0, sizeof single, &single) != 0) {
            return;
        }
        // `restricted` and `seen` are written on the helper thread and read only after the join.
        restricted = true;
        seen = processor_count();
    }).join();
    if (!restricted) {
        GTEST_SKIP() << "cannot change the CPU affinity here";
    }
    EXPECT_EQ(seen, std::optional<std::size_t>(1));
}

// Sets or unsets one variable for the lifetime of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied now, because the pointer getenv returns may not stay valid after
        // a later setenv.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(WorkerCountFromEnvironment, ReadsThreadsThenCpus) {
    const std::size_t processors = processor_count();
    const struct {
        const char* threads;
        const char* cpus;
        std::size_t expected;
    } cases[] = {
        {"3", "5", 3},
        {nullptr, "5", 5},
        {"0", "5", processors},
        {"three", "5", 5},
        {nullptr, nullptr, processors},
        {"100000", nullptr, 65535},
    };
    for (const auto& c : cases) {
        // Destroyed in reverse order, each object restores its own variable, so the next case
        // starts from the original environment.
        const ScopedVariable threads("ZORVANE_NUM_THREADS", c.threads);
        const ScopedVariable cpus("ZORVANE_NUM_CPUS", c.cpus);
        EXPECT_EQ(worker_count_from_environment(), c.expected)
            << "ZORVANE_NUM_THREADS=" << (c.threads ? c.threads : "(unset)")
            << " ZORVANE_NUM_CPUS=" << (c.cpus ? c.cpus : "(unset)");
    }
}

}  // namespace
}  // namespace zorvane::pool
