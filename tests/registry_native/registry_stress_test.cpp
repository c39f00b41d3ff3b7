// The array borrow registry's four entry points under concurrent use from
// several native threads, on overlapping and disjoint views of one NumPy
// buffer (and of a second one).
//
// The worker threads call the entry points WITHOUT the GIL, as native code
// that has released it may: the entry points take the registry's own lock
// and run no Python code. They only read fields of arrays that stay alive
// throughout (the views are made beforehand, with the GIL held, and kept in
// a Python list), and their type check compares type pointers
// (PyType_IsSubtype walks an immutable MRO tuple, touching no reference
// counts).
//
// Every thread keeps its own record of what it holds, in shared atomic
// counters per view. A holder counts itself after the grant and uncounts
// before the release, so its counted window lies inside the registry's, and
// two counted windows that meet in time prove two conflicting grants. Each
// holder also touches the bytes it borrowed: an exclusive holder fills them
// with its own mark and finds the mark intact at the end; a shared holder
// reads them twice and finds them unchanged. Under ThreadSanitizer those
// plain accesses are also what a race report would name.

#include "module/numpy_access/numpy_api.hpp"
#include "module/numpy_access/own_registry.hpp"
#include "module/numpy_access/registry_table.hpp"

#include <Python.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct View {
    PyObject* array;  // kept alive by the Python list it came from
    std::uintptr_t low;
    std::uintptr_t high;
    bool writeable;

    [[nodiscard]] bool overlaps(const View& other) const {
        return low < other.high && other.low < high;
    }
    [[nodiscard]] std::byte* bytes() const { return reinterpret_cast<std::byte*>(low); }
    [[nodiscard]] std::size_t size() const { return high - low; }
};

// Python for the whole program, started as the project's interpreter so that
// its virtual environment (NumPy, the installed module) is on the path.
class Interpreter : public testing::Environment {
public:
    void SetUp() override {
        setenv("OPENBLAS_NUM_THREADS", "1", 0);
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        PyStatus status =
            PyConfig_SetBytesString(&config, &config.program_name, ZORVANE_TEST_PYTHON);
        if (!PyStatus_Exception(status)) {
            status = Py_InitializeFromConfig(&config);
        }
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            Py_ExitStatusException(status);
        }
    }
};

PyObject* globals() {
    static PyObject* dict = [] {
        PyObject* made = PyDict_New();
        PyDict_SetItemString(made, "__builtins__", PyEval_GetBuiltins());
        return made;
    }();
    return dict;
}

void run_python(const std::string& code) {
    PyObject* result = PyRun_String(code.c_str(), Py_file_input, globals(), globals());
    if (result == nullptr) {
        PyErr_Print();
        FAIL() << "Python code failed:\n" << code;
    }
    Py_DECREF(result);
}

// The views named by a list in the globals, with the byte bounds NumPy
// gives for each.
std::vector<View> views(const char* name) {
    std::vector<View> found;
    PyObject* list = PyDict_GetItemString(globals(), name);
    PyObject* bounds_of = PyDict_GetItemString(globals(), "bounds");
    for (Py_ssize_t i = 0; list != nullptr && i < PyList_GET_SIZE(list); ++i) {
        PyObject* array = PyList_GET_ITEM(list, i);
        PyObject* bounds = PyObject_CallOneArg(bounds_of, array);
        EXPECT_NE(bounds, nullptr);
        if (bounds == nullptr) {
            PyErr_Print();
            return found;
        }
        found.push_back(View{array, PyLong_AsSize_t(PyTuple_GET_ITEM(bounds, 0)),
                             PyLong_AsSize_t(PyTuple_GET_ITEM(bounds, 1)),
                             PyLong_AsLong(PyTuple_GET_ITEM(bounds, 2)) != 0});
        Py_DECREF(bounds);
    }
    return found;
}

constexpr const char* make_views = R"(
import numpy as np
try:
    from numpy.lib.array_utils import byte_bounds
except ImportError:  # NumPy 1 has it at the top
    from numpy import byte_bounds

def bounds(view):
    low, high = byte_bounds(view)
    return low, high, int(view.flags.writeable)

base = np.zeros(4096, np.int64)
hot = base[:512]
readonly = hot[20:70]
readonly.flags.writeable = False
other = np.zeros((8, 8), np.int64)  # another buffer: never meets `base`
contended = [
    hot[0:128], hot[64:192], hot[128:256], hot[::-1][:200], hot.reshape(16, 32).T[:8],
    hot[::3], hot[300:512], hot[256:300], hot.reshape(32, 16)[5:9, 2:14], hot[500:], readonly,
    other[:4], other[2:6], other[6:],
]
# One region of `base` for each thread, touched by that thread alone.
private = [base[1024 + 256 * k : 1024 + 256 * (k + 1)] for k in range(THREADS)]
private_inner = [region[::2] for region in private]
# Fresh array objects over contended memory, never borrowed by anyone:
# releasing them must change nothing.
decoys = [hot[0:128], hot[10:20], hot[::3], other[:4], base]
sentinel = [base[3500:3600]]
sentinel_decoys = [base[3500:3600], base[3490:3510]]
whole = [base, other]
)";

struct Table {
    const zorvane::ArrayBorrowTable* table;

    [[nodiscard]] int shared(const View& view) const {
        return table->shared_acquire(table->state, view.array);
    }
    [[nodiscard]] int exclusive(const View& view) const {
        return table->exclusive_acquire(table->state, view.array);
    }
    void release_shared(const View& view) const { table->shared_release(table->state, view.array); }
    void release_exclusive(const View& view) const {
        table->exclusive_release(table->state, view.array);
    }
};

struct Fixture {
    std::vector<View> contended, privates, private_inner, decoys, sentinel_decoys, whole;
    View sentinel{};
    std::vector<std::vector<std::size_t>> overlapping;  // by contended view, itself included
};

class Hammer {
public:
    Hammer(const Table& table, const Fixture& fixture)
        : table_(table),
          fixture_(fixture),
          shared_(fixture.contended.size()),
          exclusive_(fixture.contended.size()) {}

    void run(std::size_t thread_index, Clock::time_point until) {
        std::mt19937_64 rng(0x5eed + thread_index);
        const auto mark = static_cast<std::byte>(thread_index + 1);
        while (Clock::now() < until) {
            for (int burst = 0; burst < 64; ++burst) {
                const auto choice = rng() % 100;
                if (choice < 65) {
                    contended_borrow(rng, mark, 0);
                } else if (choice < 85) {
                    private_protocol(thread_index);
                } else {
                    unmatched_releases(rng);
                }
            }
        }
    }

    void check_quiet() const {
        for (std::size_t i = 0; i < shared_.size(); ++i) {
            EXPECT_EQ(shared_[i].load(), 0);
            EXPECT_EQ(exclusive_[i].load(), 0);
        }
    }

    std::atomic<long> granted_shared{0};
    std::atomic<long> granted_exclusive{0};
    std::atomic<long> refused{0};
    std::atomic<long> private_rounds{0};
    std::atomic<long> unmatched{0};
    std::atomic<long> violations{0};

    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }

private:
    void violation(const std::string& message) {
        violations.fetch_add(1);
        std::lock_guard<std::mutex> guard(lock_);
        if (messages_.size() < 20) {
            messages_.push_back(message);
        }
    }

    void contended_borrow(std::mt19937_64& rng, std::byte mark, int depth) {
        const std::size_t index = rng() % fixture_.contended.size();
        const View& view = fixture_.contended[index];
        const bool exclusive = rng() % 3 == 0;
        const int code = exclusive ? table_.exclusive(view) : table_.shared(view);
        if (exclusive && !view.writeable) {
            if (code != zorvane::borrow_not_writeable) {
                violation("a read-only view was answered " + std::to_string(code));
                if (code == zorvane::borrow_granted) {
                    table_.release_exclusive(view);
                }
            }
            return;
        }
        if (code == zorvane::borrow_conflict) {
            refused.fetch_add(1);
            return;
        }
        if (code != zorvane::borrow_granted) {
            violation("unexpected answer " + std::to_string(code));
            return;
        }
        (exclusive ? exclusive_ : shared_)[index].fetch_add(1);
        (exclusive ? granted_exclusive : granted_shared).fetch_add(1);
        check_alone(index, exclusive);
        if (exclusive) {
            std::memset(view.bytes(), static_cast<int>(mark), view.size());
        }
        const std::uint64_t before = exclusive ? 0 : checksum(view);
        if (depth == 0 && rng() % 4 == 0) {
            contended_borrow(rng, mark, depth + 1);  // a second borrow while holding this one
        }
        for (int spin = static_cast<int>(rng() % 64); spin > 0; --spin) {
            if (spin % 16 == 0) {
                std::this_thread::yield();
            }
        }
        if (exclusive) {
            const bool intact = std::all_of(view.bytes(), view.bytes() + view.size(),
                                            [&](std::byte b) { return b == mark; });
            if (!intact) {
                violation("bytes under an exclusive borrow were written by someone else");
            }
        } else if (checksum(view) != before) {
            violation("bytes under a shared borrow changed while it was held");
        }
        (exclusive ? exclusive_ : shared_)[index].fetch_sub(1);
        exclusive ? table_.release_exclusive(view) : table_.release_shared(view);
    }

    // Right after a grant: nobody may hold a conflicting borrow.
    void check_alone(std::size_t index, bool exclusive) {
        for (std::size_t other : fixture_.overlapping[index]) {
            const int writers = exclusive_[other].load() - (exclusive && other == index ? 1 : 0);
            const int readers = exclusive ? shared_[other].load() : 0;
            if (writers > 0 || readers > 0) {
                violation(std::string(exclusive ? "exclusive" : "shared") + " borrow of view " +
                          std::to_string(index) + " granted while view " + std::to_string(other) +
                          " was held (" + std::to_string(writers) + " writers, " +
                          std::to_string(readers) + " readers)");
            }
        }
    }

    static std::uint64_t checksum(const View& view) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < view.size(); ++i) {
            sum = sum * 31 + static_cast<std::uint64_t>(view.bytes()[i]);
        }
        return sum;
    }

    // A region no other thread touches, in the same buffer as the contended
    // views: every answer is known in advance.
    void private_protocol(std::size_t thread_index) {
        const View& region = fixture_.privates[thread_index];
        const View& inner = fixture_.private_inner[thread_index];
        auto expect = [&](int got, int wanted, const char* step) {
            if (got != wanted) {
                violation(std::string("private region, ") + step + ": got " + std::to_string(got) +
                          ", expected " + std::to_string(wanted));
            }
        };
        expect(table_.shared(region), zorvane::borrow_granted, "first shared");
        expect(table_.shared(region), zorvane::borrow_granted, "second shared");
        expect(table_.exclusive(inner), zorvane::borrow_conflict, "exclusive inside a shared");
        table_.release_exclusive(region);  // of the wrong kind: ignored
        table_.release_shared(region);
        expect(table_.exclusive(region), zorvane::borrow_conflict,
               "exclusive with one shared left");
        table_.release_shared(region);
        expect(table_.exclusive(region), zorvane::borrow_granted, "exclusive when free");
        expect(table_.shared(inner), zorvane::borrow_conflict, "shared inside an exclusive");
        table_.release_exclusive(region);
        table_.release_exclusive(region);  // one too many: ignored
        expect(table_.exclusive(inner), zorvane::borrow_granted, "exclusive of the inner view");
        table_.release_exclusive(inner);
        private_rounds.fetch_add(1);
    }

    void unmatched_releases(std::mt19937_64& rng) {
        const View& decoy = fixture_.decoys[rng() % fixture_.decoys.size()];
        table_.release_shared(decoy);
        table_.release_exclusive(decoy);
        const View& near_sentinel =
            fixture_.sentinel_decoys[rng() % fixture_.sentinel_decoys.size()];
        table_.release_shared(near_sentinel);
        table_.release_exclusive(near_sentinel);
        table_.release_exclusive(fixture_.sentinel);  // held shared, by the main thread
        unmatched.fetch_add(5);
    }

    const Table& table_;
    const Fixture& fixture_;
    std::vector<std::atomic<int>> shared_;
    std::vector<std::atomic<int>> exclusive_;
    mutable std::mutex lock_;
    std::vector<std::string> messages_;
};

std::size_t thread_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 4, 8);
}

double seconds_per_run() {
    const char* setting = std::getenv("REGISTRY_STRESS_SECONDS");
    return setting != nullptr ? std::atof(setting) : 2.0;
}

Fixture make_fixture(std::size_t threads) {
    run_python("THREADS = " + std::to_string(threads) + "\n" + make_views);
    Fixture fixture;
    fixture.contended = views("contended");
    fixture.privates = views("private");
    fixture.private_inner = views("private_inner");
    fixture.decoys = views("decoys");
    fixture.sentinel_decoys = views("sentinel_decoys");
    fixture.whole = views("whole");
    const std::vector<View> sentinel = views("sentinel");
    if (!sentinel.empty()) {
        fixture.sentinel = sentinel.front();
    }
    for (const View& view : fixture.contended) {
        std::vector<std::size_t> meets;
        for (std::size_t j = 0; j < fixture.contended.size(); ++j) {
            if (view.overlaps(fixture.contended[j])) {
                meets.push_back(j);
            }
        }
        fixture.overlapping.push_back(std::move(meets));
    }
    return fixture;
}

void hammer_and_check(const Table& table) {
    const std::size_t threads = thread_count();
    const Fixture fixture = make_fixture(threads);
    ASSERT_EQ(fixture.privates.size(), threads);
    ASSERT_GT(fixture.contended.size(), 10u);
    Hammer hammer(table, fixture);

    ASSERT_EQ(table.shared(fixture.sentinel), zorvane::borrow_granted);
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds_per_run()));
    Py_BEGIN_ALLOW_THREADS std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] { hammer.run(i, until); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    Py_END_ALLOW_THREADS

        for (const std::string& message : hammer.messages()) {
        ADD_FAILURE() << message;
    }
    EXPECT_EQ(hammer.violations.load(), 0);
    hammer.check_quiet();
    // The runs must have met: refusals under contention, grants of both kinds.
    EXPECT_GT(hammer.refused.load(), 0);
    EXPECT_GT(hammer.granted_exclusive.load(), 0);
    EXPECT_GT(hammer.granted_shared.load(), 0);
    EXPECT_GT(hammer.private_rounds.load(), 0);
    std::printf(
        "threads %zu: %ld shared and %ld exclusive grants, %ld refusals, %ld private "
        "rounds, %ld unmatched releases\n",
        threads, hammer.granted_shared.load(), hammer.granted_exclusive.load(),
        hammer.refused.load(), hammer.private_rounds.load(), hammer.unmatched.load());

    // The main thread's borrow outlived every unmatched release.
    EXPECT_EQ(table.exclusive(fixture.sentinel), zorvane::borrow_conflict);
    table.release_shared(fixture.sentinel);
    // Everything was given back: each view, then each whole buffer, is free.
    for (const View& view : fixture.contended) {
        const int code = table.exclusive(view);
        EXPECT_EQ(code, view.writeable ? zorvane::borrow_granted : zorvane::borrow_not_writeable);
        if (code == zorvane::borrow_granted) {
            table.release_exclusive(view);
        }
    }
    for (const View& buffer : fixture.whole) {
        EXPECT_EQ(table.exclusive(buffer), zorvane::borrow_granted);
        table.release_exclusive(buffer);
        EXPECT_EQ(table.exclusive(buffer), zorvane::borrow_granted) << "the release was lost";
        table.release_exclusive(buffer);
    }
}

// The registry's code compiled into this program: what a ThreadSanitizer
// build instruments.
TEST(RegistryUnderNativeThreads, TableMadeHere) {
    // The entry points find NumPy's array type through the cached API table.
    auto api = zorvane::numpy_api();
    ASSERT_TRUE(api.ok());
    zorvane::ArrayBorrowTable* made = zorvane::create_own_registry();
    hammer_and_check(Table{made});
    zorvane::free_own_registry(made);
}

// The table the installed module publishes on NumPy for every native module.
TEST(RegistryUnderNativeThreads, TableOfTheInstalledModule) {
    run_python(R"(
import numpy as np, zorvane
zorvane._colour_strings_with_newlines_quibrel(np.zeros((2, 1), np.int64), ["made"])
core = np._core if np.lib.NumpyVersion(np.__version__).major >= 2 else np.core
registry_capsule = getattr(core.multiarray, "_ARRAY_BORROW_CHECKING_REGISTRY")
)");
    PyObject* capsule = PyDict_GetItemString(globals(), "registry_capsule");
    ASSERT_NE(capsule, nullptr);
    const auto* table = static_cast<const zorvane::ArrayBorrowTable*>(
        PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->version, 1u);
    hammer_and_check(Table{table});
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new Interpreter);
    return RUN_ALL_TESTS();
}
