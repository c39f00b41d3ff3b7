/*
 * Maps a colour in linear light to its nearest entry in the 256-colour xterm palette. The palette
 * is built at compile time as 16 fixed colours, a six-level cube at 16-231 and 24 greys at
 * 232-255. Its linear-light copy and the per-channel midpoints are built once, on first use,
 * through function-local statics. For the 16-colour system every entry is compared; otherwise only
 * the nearest cube point and the nearest grey are, and the closer wins.
 */
#include "engine/terminal_palette.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvane::engine {
namespace {

constexpr std::array<std::uint8_t, 6> cube_levels = {0, 95, 135, 175, 215, 255};

constexpr std::array<Rgb, 256> make_xterm_colours() noexcept {
    std::array<Rgb, 256> colours = {{
        {0, 0, 0},
        {205, 0, 0},
        {0, 205, 0},
        {205, 205, 0},
        {0, 0, 238},
        {205, 0, 205},
        {0, 205, 205},
        {229, 229, 229},
        {127, 127, 127},
        {255, 0, 0},
        {0, 255, 0},
        {255, 255, 0},
        {92, 92, 255},
        {255, 0, 255},
        {0, 255, 255},
        {255, 255, 255},
    }};
    for (int n = 0; n < 216; ++n) {
        // Each n splits into base-six digits for red, green and blue: n = 41 gives 41/36 = 1,
        // 41/6%6 = 0 and 41%6 = 5, so entry 57 is {95, 0, 255}.
        colours[static_cast<std::size_t>(16 + n)] = {
            cube_levels[static_cast<std::size_t>(n / 36)],
            cube_levels[static_cast<std::size_t>(n / 6 % 6)],
            cube_levels[static_cast<std::size_t>(n % 6)]};
    }
    for (int step = 0; step < 24; ++step) {
        // Greys run from 8 at step 0 to 238 at step 23, ten apart, so none repeats black or white.
        const auto level = static_cast<std::uint8_t>(8 + 10 * step);
        colours[static_cast<std::size_t>(232 + step)] = {level, level, level};
    }
    return colours;
}

constexpr std::array<Rgb, 256> xterm = make_xterm_colours();

std::array<double, 256> make_linear_levels() noexcept {
    std::array<double, 256> levels{};
    for (std::size_t v = 0; v < 256; ++v) {
        const double c = static_cast<double>(v) / 255.0;
        // The sRGB decoding curve: a straight line near black, a power of 2.4 above it, giving 0
        // for 0 and 1 for 255.
        levels[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return levels;
}

// Levels along one axis, found by the midpoints between them: a value's
// nearest level is the number of midpoints below it (the lower level where
// it lies exactly between two).
template <std::size_t N>
struct Levels {
    // Holds sorted midpoints only while the levels given are ascending, which lower_bound needs.
    std::array<double, N - 1> midpoints{};

    explicit Levels(const std::array<double, N>& levels) noexcept {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            midpoints[i] = (levels[i] + levels[i + 1]) / 2;
        }
    }

    [[nodiscard]] std::size_t nearest(double value) const noexcept {
        // Below the first midpoint this gives 0; above the last it gives N-1, so the result is
        // always a valid level.
        return static_cast<std::size_t>(
            std::lower_bound(midpoints.begin(), midpoints.end(), value) - midpoints.begin());
    }
};

template <std::size_t N, class Level>
std::array<double, N> linear_of(Level level) noexcept {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        // level(i) must be 0-255; the grey levels reach at most 238.
        values[i] = linear_levels()[level(i)];
    }
    return values;
}

struct LinearPalette {
    std::array<LinearRgb, 256> colours{};
    // The midpoints are taken in linear light, the space in which the colours compared are.
    Levels<6> cube{linear_of<6>([](std::size_t i) { return cube_levels[i]; })};
    Levels<24> greys{linear_of<24>([](std::size_t i) { return 8 + 10 * i; })};

    LinearPalette() noexcept {
        for (std::size_t n = 0; n < 256; ++n) {
            colours[n] = to_linear(xterm[n]);
        }
    }
};

const LinearPalette& linear_palette() noexcept {
    // Built on the first call; the language makes that first construction happen once even across
    // threads.
    static const LinearPalette palette;
    return palette;
}

}  // namespace

const std::array<Rgb, 256>& xterm_colours() noexcept {
    return xterm;
}

const std::array<double, 256>& linear_levels() noexcept {
    static const std::array<double, 256> levels = make_linear_levels();
    return levels;
}

int nearest_in_linear_light(ColourSystem system, LinearRgb colour) noexcept {
    const LinearPalette& palette = linear_palette();
    if (system == ColourSystem::standard16) {
        int best = 0;
        double best_distance = std::numeric_limits<double>::max();
        for (int n = 0; n < 16; ++n) {
            const double distance =
                squared_distance(colour, palette.colours[static_cast<std::size_t>(n)]);
            // Strict less-than keeps the lower index when two entries are equally near.
            if (distance < best_distance) {
                best_distance = distance;
                best = n;
            }
        }
        return best;
    }
    // The cube is a grid, so its nearest point is each channel's nearest
    // level; the nearest grey is the one nearest the channels' mean, where
    // the distance to the grey line is least.
    const std::size_t red = palette.cube.nearest(colour.red);
    const std::size_t green = palette.cube.nearest(colour.green);
    const std::size_t blue = palette.cube.nearest(colour.blue);
    // Red 1, green 0 and blue 5 give 16 + 36 + 0 + 5 = 57.
    const int cube_number = 16 + static_cast<int>(36 * red + 6 * green + blue);
    const double mean = (colour.red + colour.green + colour.blue) / 3.0;
    const int grey_number = 232 + static_cast<int>(palette.greys.nearest(mean));
    const double cube_distance =
        squared_distance(colour, palette.colours[static_cast<std::size_t>(cube_number)]);
    const double grey_distance =
        squared_distance(colour, palette.colours[static_cast<std::size_t>(grey_number)]);
    // On a tie the cube colour is chosen.
    return grey_distance < cube_distance ? grey_number : cube_number;
}

}  // namespace zorvane::engine
