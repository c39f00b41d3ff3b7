#include "engine/sixel_palette.hpp"

#include "engine/pool_bands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace zorvane::engine {
namespace {

constexpr std::size_t cell_count = std::size_t{1} << (3 * SixelPalette::cell_bits);
// The colours are chosen from at most about this many pixels, taken on an
// even grid: more cost time and choose the same colours.
constexpr std::size_t sampled_pixels = 1 << 19;

// The blocks of empty cells searched for their nearest register by each thread.
constexpr std::size_t blocks_per_band = 64;

// The pixels falling in one colour cell: how many, and their sums. Fewer
// pixels are sampled than overflow them, so that a histogram is small to
// clear and to add up.
struct CellCount {
    std::uint32_t count = 0;
    std::uint32_t sums[3] = {0, 0, 0};
};
static_assert(sampled_pixels * 255 <= 0xFFFFFFFFu);

using Histogram = std::vector<CellCount>;

// A few bands for a large picture, so that several threads count at once.
constexpr std::size_t samples_per_band = 1 << 17;

// A band's occupied cells, taken out of the thread's histogram.
struct OccupiedCell {
    std::uint32_t cell;
    CellCount count;
};

template <std::size_t channels>
void count_rows(const PixelRows& pixels, const std::optional<Rgb>& background,
                std::size_t first_row, std::size_t last_row, std::size_t step, Histogram& part) {
    for (std::size_t y = first_row; y < last_row; y += step) {
        const std::uint8_t* row = pixels.row(y);
        for (std::size_t x = 0; x < pixels.width; x += step) {
            const Visible pixel = visible(row + x * channels, channels, background);
            if (!pixel.shown) {
                continue;
            }
            CellCount& cell = part[SixelPalette::cell_of(pixel.colour)];
            ++cell.count;
            cell.sums[0] += pixel.colour.red;
            cell.sums[1] += pixel.colour.green;
            cell.sums[2] += pixel.colour.blue;
        }
    }
}

// The visible pixels' histogram, of every pixel or of those on the grid.
struct SampledHistogram {
    Histogram cells;
    bool every_pixel_counted;
};

SampledHistogram histogram(const PixelRows& pixels, const std::optional<Rgb>& background) {
    std::size_t step = 1;
    while (((pixels.width + step - 1) / step) * ((pixels.height + step - 1) / step) >
           sampled_pixels) {
        ++step;
    }
    // Bands of whole sampled rows, each within a band's counts.
    const std::size_t samples_per_row = (pixels.width + step - 1) / step;
    const std::size_t rows_per_band =
        step * std::max<std::size_t>(1, samples_per_band / samples_per_row);
    const std::size_t band_count = (pixels.height + rows_per_band - 1) / rows_per_band;
    std::vector<std::vector<OccupiedCell>> parts(band_count);
    auto count_bands = [&](std::size_t first_band, std::size_t last_band) {
        // Each thread counts into a histogram of its own, kept from band to
        // band and picture to picture (a new one costs more to clear and to
        // fault in than the band's counting), and left cleared for the next.
        thread_local Histogram counted(cell_count);
        for (std::size_t b = first_band; b < last_band; ++b) {
            const std::size_t first_row = b * rows_per_band;
            const std::size_t last_row = std::min(pixels.height, first_row + rows_per_band);
            with_channels(pixels.channels, [&](auto channels) {
                count_rows<channels>(pixels, background, first_row, last_row, step, counted);
            });
            std::vector<OccupiedCell>& part = parts[b];
            for (std::size_t c = 0; c < cell_count; ++c) {
                if (counted[c].count != 0) {
                    part.push_back({static_cast<std::uint32_t>(c), counted[c]});
                    counted[c] = CellCount{};
                }
            }
        }
    };
    run_in_bands(0, band_count, 1, count_bands);
    // Sums of whole numbers: the same in any order, on any number of threads.
    Histogram whole(cell_count);
    for (const std::vector<OccupiedCell>& part : parts) {
        for (const OccupiedCell& occupied : part) {
            CellCount& cell = whole[occupied.cell];
            cell.count += occupied.count.count;
            for (int k = 0; k < 3; ++k) {
                cell.sums[k] += occupied.count.sums[k];
            }
        }
    }
    return {std::move(whole), step == 1};
}

// One occupied colour cell, as the splitting sees it.
struct Entry {
    double mean[3];
    double weight;
    std::uint32_t cell;
};

// A run of entries that will become one colour.
struct Box {
    std::size_t begin;
    std::size_t end;
    double error;       // the weighted squared distance of its entries to their mean
    double spreads[3];  // that distance along each channel
    bool splittable;

    // Its channels, the one along which it spreads most first.
    [[nodiscard]] std::array<int, 3> channels_by_spread() const noexcept {
        std::array<int, 3> channels = {0, 1, 2};
        std::stable_sort(channels.begin(), channels.end(),
                         [&](int a, int b) { return spreads[a] > spreads[b]; });
        return channels;
    }
};

Box measured(const std::vector<Entry>& entries, std::size_t begin, std::size_t end) {
    double weight = 0;
    double sums[3] = {0, 0, 0};
    double squares[3] = {0, 0, 0};
    for (std::size_t i = begin; i < end; ++i) {
        const Entry& entry = entries[i];
        weight += entry.weight;
        for (int k = 0; k < 3; ++k) {
            sums[k] += entry.weight * entry.mean[k];
            squares[k] += entry.weight * entry.mean[k] * entry.mean[k];
        }
    }
    Box box{begin, end, 0, {0, 0, 0}, end - begin > 1};
    for (int k = 0; k < 3; ++k) {
        box.spreads[k] = squares[k] - sums[k] * sums[k] / weight;
        box.error += box.spreads[k];
    }
    return box;
}

// Cuts `box` in two along channel `axis` where the halves' means lie
// furthest apart, weighted (which leaves the least error a cut along that
// channel can), at a boundary between cells; returns the first entry of the
// second half, the entries reordered so that each half is contiguous.
std::size_t cut(std::vector<Entry>& entries, const Box& box, int axis) {
    constexpr std::size_t levels = std::size_t{1} << SixelPalette::cell_bits;
    const auto level_of = [&](const Entry& entry) {
        const int bits = SixelPalette::cell_bits * (2 - axis);
        return (entry.cell >> bits) & (levels - 1);
    };
    std::array<double, levels> weights{};
    std::array<double, levels> sums{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        const Entry& entry = entries[i];
        weights[level_of(entry)] += entry.weight;
        sums[level_of(entry)] += entry.weight * entry.mean[axis];
    }
    double total_weight = 0;
    double total_sum = 0;
    for (std::size_t l = 0; l < levels; ++l) {
        total_weight += weights[l];
        total_sum += sums[l];
    }
    double weight = 0;
    double sum = 0;
    double best = -1;
    std::size_t best_level = 0;  // the last level of the first half
    for (std::size_t l = 0; l + 1 < levels; ++l) {
        weight += weights[l];
        sum += sums[l];
        const double rest = total_weight - weight;
        if (weights[l] == 0 || weight == 0 || rest == 0) {
            continue;
        }
        const double apart = sum / weight - (total_sum - sum) / rest;
        const double score = weight * rest * apart * apart;
        if (score > best) {
            best = score;
            best_level = l;
        }
    }
    const auto middle =
        std::stable_partition(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
                              entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                              [&](const Entry& entry) { return level_of(entry) <= best_level; });
    return static_cast<std::size_t>(middle - entries.begin());
}

// Empty cells are searched a block of cells at a time.
constexpr std::size_t block_levels = 4;  // a block's cells along each channel
constexpr int cell_shift = 8 - SixelPalette::cell_bits;

int cell_middle(std::size_t level) noexcept {
    return static_cast<int>((level << cell_shift) + (std::size_t{1} << (cell_shift - 1)));
}

// The registers that can be nearest to some cell of a block (its first
// levels given): those no further from the block than the register whose
// furthest cell is nearest. Their channels apart, so that the distances to
// all of them are worked out side by side.
struct Candidates {
    std::array<std::vector<int>, 3> channels;
    std::vector<std::uint8_t> registers;

    void choose(const std::vector<SixelColour>& colours, const std::size_t first_level[3]) {
        least_.resize(colours.size());
        int nearest_furthest = std::numeric_limits<int>::max();
        for (std::size_t r = 0; r < colours.size(); ++r) {
            const int shown[3] = {colours[r].shown.red, colours[r].shown.green,
                                  colours[r].shown.blue};
            int nearest = 0;
            int furthest = 0;
            for (int k = 0; k < 3; ++k) {
                const int low = cell_middle(first_level[k]);
                const int high = cell_middle(first_level[k] + block_levels - 1);
                const int outside = std::max({0, low - shown[k], shown[k] - high});
                const int far = std::max(std::abs(shown[k] - low), std::abs(shown[k] - high));
                nearest += outside * outside;
                furthest += far * far;
            }
            least_[r] = nearest;
            nearest_furthest = std::min(nearest_furthest, furthest);
        }
        for (std::vector<int>& channel : channels) {
            channel.clear();
        }
        registers.clear();
        for (std::size_t r = 0; r < colours.size(); ++r) {
            if (least_[r] <= nearest_furthest) {
                channels[0].push_back(colours[r].shown.red);
                channels[1].push_back(colours[r].shown.green);
                channels[2].push_back(colours[r].shown.blue);
                registers.push_back(static_cast<std::uint8_t>(r));
            }
        }
    }

private:
    std::vector<int> least_;
};

// A cell that no sampled pixel fell in may still hold pixels between the
// samples. Left at register 0, a bright one among them would show as a dark
// speck: it gets the register shown nearest the cell's middle instead. A
// photo leaves most cells empty; a block's few candidates make that cheap.
void give_unsampled_cells_nearest_register(const Histogram& counts,
                                           const std::vector<SixelColour>& colours,
                                           std::vector<std::uint8_t>& register_of_cell) {
    constexpr int bits = SixelPalette::cell_bits;
    constexpr std::size_t blocks_across = (std::size_t{1} << bits) / block_levels;
    constexpr std::size_t block_count = blocks_across * blocks_across * blocks_across;
    auto fill_blocks = [&](std::size_t first_block, std::size_t last_block) {
        Candidates candidates;
        std::vector<int> distances;
        for (std::size_t b = first_block; b < last_block; ++b) {
            const std::size_t first_level[3] = {b / (blocks_across * blocks_across) * block_levels,
                                                b / blocks_across % blocks_across * block_levels,
                                                b % blocks_across * block_levels};
            candidates.choose(colours, first_level);
            distances.resize(candidates.registers.size());
            for (std::size_t i = 0; i < block_levels * block_levels * block_levels; ++i) {
                const std::size_t level[3] = {first_level[0] + i / (block_levels * block_levels),
                                              first_level[1] + i / block_levels % block_levels,
                                              first_level[2] + i % block_levels};
                const std::size_t c = level[0] << (2 * bits) | level[1] << bits | level[2];
                if (counts[c].count != 0) {
                    continue;
                }
                std::fill(distances.begin(), distances.end(), 0);
                for (int k = 0; k < 3; ++k) {
                    const int middle = cell_middle(level[k]);
                    const int* channel = candidates.channels[k].data();
                    for (std::size_t n = 0; n < distances.size(); ++n) {
                        const int apart = channel[n] - middle;
                        distances[n] += apart * apart;
                    }
                }
                const auto nearest = std::min_element(distances.begin(), distances.end());
                register_of_cell[c] = candidates.registers[nearest - distances.begin()];
            }
        }
    };
    run_in_bands(0, block_count, blocks_per_band, fill_blocks);
}

SixelColour sixel_colour(double red, double green, double blue) noexcept {
    SixelColour colour{};
    const double channels[3] = {red, green, blue};
    std::uint8_t shown[3];
    for (int k = 0; k < 3; ++k) {
        const long percent = std::lround(std::clamp(channels[k], 0.0, 255.0) * 100 / 255);
        colour.percent[k] = static_cast<std::uint8_t>(percent);
        shown[k] = static_cast<std::uint8_t>(std::lround(static_cast<double>(percent) * 255 / 100));
    }
    colour.shown = {shown[0], shown[1], shown[2]};
    return colour;
}

}  // namespace

SixelPalette::SixelPalette(const PixelRows& pixels, std::size_t most_colours,
                           std::optional<Rgb> background)
    : background_(background),
      hides_pixels_(pixels.has_alpha() && !background),
      register_of_cell_(cell_count, 0) {
    if (hides_pixels_) {
        most_colours = std::min<std::size_t>(most_colours, no_register);
    }
    const SampledHistogram sampled = histogram(pixels, background);
    const Histogram& counts = sampled.cells;
    std::vector<Entry> entries;
    for (std::size_t c = 0; c < cell_count; ++c) {
        const CellCount& cell = counts[c];
        if (cell.count == 0) {
            continue;
        }
        const auto weight = static_cast<double>(cell.count);
        entries.push_back({{static_cast<double>(cell.sums[0]) / weight,
                            static_cast<double>(cell.sums[1]) / weight,
                            static_cast<double>(cell.sums[2]) / weight},
                           weight,
                           static_cast<std::uint32_t>(c)});
    }
    if (entries.empty()) {
        return;  // nothing visible: no colour needed
    }
    std::vector<Box> boxes = {measured(entries, 0, entries.size())};
    while (boxes.size() < most_colours) {
        // The box with the most error that can still be cut.
        auto widest = boxes.end();
        for (auto box = boxes.begin(); box != boxes.end(); ++box) {
            if (box->splittable && (widest == boxes.end() || box->error > widest->error)) {
                widest = box;
            }
        }
        if (widest == boxes.end() || widest->error <= 0) {
            break;
        }
        const Box whole = *widest;
        // Along the channel it spreads most; where its cells all lie on one
        // level of that channel (they differ within the level), along the next.
        std::size_t middle = whole.begin;
        for (const int axis : whole.channels_by_spread()) {
            if (whole.spreads[axis] <= 0) {
                break;
            }
            middle = cut(entries, whole, axis);
            if (middle != whole.begin && middle != whole.end) {
                break;
            }
        }
        if (middle == whole.begin || middle == whole.end) {
            widest->splittable = false;  // no spread left along any channel
            continue;
        }
        *widest = measured(entries, whole.begin, middle);
        boxes.push_back(measured(entries, middle, whole.end));
    }
    // Boxes in the order of their entries, so that registers do not depend
    // on the order the cuts happened in.
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return a.begin < b.begin; });
    for (const Box& box : boxes) {
        double weight = 0;
        double sums[3] = {0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i) {
            weight += entries[i].weight;
            for (int k = 0; k < 3; ++k) {
                sums[k] += entries[i].weight * entries[i].mean[k];
            }
            register_of_cell_[entries[i].cell] = static_cast<std::uint8_t>(colours_.size());
        }
        colours_.push_back(sixel_colour(sums[0] / weight, sums[1] / weight, sums[2] / weight));
    }
    if (!sampled.every_pixel_counted) {
        give_unsampled_cells_nearest_register(counts, colours_, register_of_cell_);
    }
}

}  // namespace zorvane::engine
