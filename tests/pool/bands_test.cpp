/*
 * Tests run_in_bands, which hands the range [first, last) to a callback in bands, either on the
 * caller alone or across a WorkStealingPool. bands_of runs one case and collects every band the
 * callback saw. The bands are reported under a mutex because they may arrive from several threads
 * at once, and they are then sorted. The parameterized test checks that the sorted bands tile the
 * range exactly and respect the grain. The fixed tests cover the pool-less path, splitting, and
 * which failure is rethrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pool/bands.hpp"
#include "support/test_boundary.hpp"

namespace zorvane::pool {
namespace {

using testing::TaskError;
using testing::TestBoundary;

using Band = std::pair<std::size_t, std::size_t>;

struct BandCase {
    const char* name;
    std::size_t workers;  // 0: no pool
    std::size_t first;
    std::size_t last;
    BandGrain grain;
};

class BandsTest : public ::testing::TestWithParam<BandCase> {};

std::vector<Band> bands_of(const BandCase& c) {
    // The pool exists only when workers is above zero; otherwise a null pool pointer is passed on
    // to run_in_bands.
    std::optional<WorkStealingPool> pool;
    if (c.workers > 0) {
        pool.emplace(c.workers);
    }
    std::mutex seen_lock;
    std::vector<Band> seen;
    auto record = [&](std::size_t first, std::size_t last) {
        const std::lock_guard<std::mutex> hold(seen_lock);
        seen.emplace_back(first, last);
    };
    run_in_bands<TestBoundary>(pool ? &*pool : nullptr, c.first, c.last, c.grain, record);
    // Bands finish in any order across workers, so they are sorted by their first item before any
    // coverage check.
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST_P(BandsTest, BandsCoverTheRangeOnceAndNoneIsCutBelowItsGrain) {
    const BandCase& c = GetParam();
    const std::vector<Band> bands = bands_of(c);
    // Even the empty range 5..5 must produce one callback, so the front and back checks below see
    // first == last == 5.
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands.front().first, c.first);
    EXPECT_EQ(bands.back().second, c.last);
    // Each band must end where the next begins, so there is no gap and no overlap between bands.
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
        EXPECT_EQ(bands[i].second, bands[i + 1].first) << "band " << i;
    }
    // A single band is exempt from the size bound, since an uncut range can be shorter than the
    // bound, or even empty.
    if (bands.size() > 1) {
        // Each band is half of one that held more than `uncut`.
        const std::size_t least = (c.grain.uncut + 1) / 2;
        for (const Band& band : bands) {
            EXPECT_GE(band.second - band.first, least);
        }
    }
}

// Supplies the suffix of each instance's test name, which is why the case names use underscores.
std::string case_name(const ::testing::TestParamInfo<BandCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ranges, BandsTest,
                         ::testing::Values(BandCase{"no_pool_one_band", 0, 3, 1000, {1, 1}},
                                           BandCase{"within_the_grain_one_band", 4, 0, 64, {64, 1}},
                                           BandCase{"empty_range", 4, 5, 5, {1, 1}},
                                           BandCase{"single_items", 4, 0, 1000, {1, 1}},
                                           BandCase{"rows_of_a_picture", 4, 0, 4000, {65, 1}},
                                           BandCase{"quiet_halves", 2, 10, 513, {3, 1000}},
                                           BandCase{"one_worker", 1, 0, 999, {7, 7}}),
                         case_name);

// With a null pool the whole 100000-item range reaches the callback as one band, even though grain
// {1, 1} would allow cuts.
TEST(Bands, NoPoolMeansOneBandOnTheCaller) {
    const std::vector<Band> bands = bands_of(BandCase{"", 0, 0, 100000, {1, 1}});
    EXPECT_EQ(bands, (std::vector<Band>{{0, 100000}}));
}

TEST(Bands, WorkBeyondTheGrainIsSplitAcrossBands) {
    EXPECT_GT(bands_of(BandCase{"", 4, 0, 1000, {1, 1}}).size(), 1u);
}

// Items 300 and 700 fail in different bands, but the exception that comes out must be the one for
// item 300.
TEST(Bands, TheFailureEarliestInTheRangeIsResumedAfterEveryBandEnded) {
    WorkStealingPool pool(4);
    std::mutex seen_lock;
    std::size_t items_done = 0;
    auto fail_in_some = [&](std::size_t first, std::size_t last) {
        {
            const std::lock_guard<std::mutex> hold(seen_lock);
            // Each band is counted before its items run, so a band that throws still adds its full
            // length. A total of 1000 therefore shows every band started before the failure was
            // rethrown.
            items_done += last - first;
        }
        for (std::size_t item = first; item < last; ++item) {
            if (item == 300 || item == 700) {
                throw TaskError("failed at " + std::to_string(item));
            }
        }
    };
    try {
        run_in_bands<TestBoundary>(&pool, 0, 1000, BandGrain{1, 1}, fail_in_some);
        // Reached only if run_in_bands returned normally despite the two throwing bands.
        FAIL() << "no failure resumed";
    } catch (const TaskError& error) {
        EXPECT_STREQ(error.what(), "failed at 300");
    }
    EXPECT_EQ(items_done, 1000u);
}

}  // namespace
}  // namespace zorvane::pool
