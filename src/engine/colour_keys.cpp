#include "engine/colour_keys.hpp"

#include "engine/ordered_dither.hpp"
#include "engine/pool_bands.hpp"
#include "engine/visible_pixel.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvane::engine {
namespace {

// Rows per band: about a quarter of a million pixels, below which waking
// the pool costs more than the keys of the whole band.
constexpr std::size_t pixels_per_band = 1 << 18;

// Keys of rows [first, last) that depend on their own pixel alone.
void pointwise_rows(const KeyRequest& request, std::size_t first, std::size_t last, Key* out) {
    const PixelRows& pixels = request.pixels;
    const NearestTable table(request.table);
    const OrderedNudges& nudges = OrderedNudges::for_system(request.system);
    for (std::size_t y = first; y < last; ++y) {
        const std::uint8_t* row = pixels.row(y);
        Key* keys = out + y * pixels.width;
        for (std::size_t x = 0; x < pixels.width; ++x) {
            const Visible pixel =
                visible(row + x * pixels.channels, pixels.channels, request.background);
            if (!pixel.shown) {
                keys[x] = transparent_key;
            } else if (request.chosen != nullptr) {
                const Rgb colour = request.dither == Dither::ordered
                                       ? request.chosen->nudges().nudged(pixel.colour, x, y)
                                       : pixel.colour;
                keys[x] = request.chosen->nearest(to_linear(colour)).key;
            } else if (request.system == ColourSystem::truecolor) {
                keys[x] = pack(pixel.colour);
            } else if (request.dither == Dither::ordered) {
                keys[x] = table.nearest(nudges.nudged(pixel.colour, x, y));
            } else {
                keys[x] = table.nearest(pixel.colour);
            }
        }
    }
}

LinearRgb operator+(LinearRgb a, LinearRgb b) noexcept {
    return {a.red + b.red, a.green + b.green, a.blue + b.blue};
}
LinearRgb operator-(LinearRgb a, LinearRgb b) noexcept {
    return {a.red - b.red, a.green - b.green, a.blue - b.blue};
}
LinearRgb operator*(LinearRgb a, double weight) noexcept {
    return {a.red * weight, a.green * weight, a.blue * weight};
}
void operator+=(LinearRgb& a, LinearRgb b) noexcept {
    a = a + b;
}

// What neighbours passed on is held within this much beyond the gamut, so
// that a run of colours the palette cannot reach never piles up an error
// that would take many pixels to pay back.
LinearRgb held(LinearRgb colour) noexcept {
    const auto hold = [](double value) { return std::clamp(value, -0.5, 1.5); };
    return {hold(colour.red), hold(colour.green), hold(colour.blue)};
}

// Floyd-Steinberg error diffusion onto a fixed palette, in linear light:
// the light a pixel's neighbours add up to is what the eye sees of them, so
// spreading the error as light keeps dark scenes dark and keeps their hues,
// where spreading it in sRGB's levels brightens them. Rows are walked
// serpentine, which leaves no diagonal drift.
void diffused_rows(const KeyRequest& request, Key* out) {
    const PixelRows& pixels = request.pixels;
    const std::size_t width = pixels.width;
    const auto& palette = xterm_colours();
    // The key drawn and its colour, from the chosen colours or the system's palette.
    const auto nearest = [&](LinearRgb wanted) -> ChosenColour {
        if (request.chosen != nullptr) {
            return request.chosen->nearest(wanted);
        }
        const int number = nearest_in_linear_light(request.system, wanted);
        return {number, to_linear(palette[static_cast<std::size_t>(number)])};
    };
    // Each row's error, with a pixel of room on either side.
    std::vector<LinearRgb> this_row(width + 2, LinearRgb{0, 0, 0});
    std::vector<LinearRgb> next_row(width + 2, LinearRgb{0, 0, 0});
    for (std::size_t y = 0; y < pixels.height; ++y) {
        const bool backwards = y % 2 == 1;
        const std::uint8_t* row = pixels.row(y);
        Key* keys = out + y * width;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = backwards ? width - 1 - step : step;
            const Visible pixel =
                visible(row + x * pixels.channels, pixels.channels, request.background);
            if (!pixel.shown) {
                keys[x] = transparent_key;  // the terminal shows through; its error is dropped
                continue;
            }
            const std::size_t at = x + 1;  // in the padded error rows
            const std::size_t ahead = backwards ? at - 1 : at + 1;
            const std::size_t behind = backwards ? at + 1 : at - 1;
            const LinearRgb wanted = held(to_linear(pixel.colour) + this_row[at]);
            const ChosenColour drawn = nearest(wanted);
            keys[x] = drawn.key;
            const LinearRgb error = wanted - drawn.linear;
            this_row[ahead] += error * (7.0 / 16);
            next_row[behind] += error * (3.0 / 16);
            next_row[at] += error * (5.0 / 16);
            next_row[ahead] += error * (1.0 / 16);
        }
        std::swap(this_row, next_row);
        std::fill(next_row.begin(), next_row.end(), LinearRgb{0, 0, 0});
    }
}

}  // namespace

void colour_keys(const KeyRequest& request, Key* out) {
    const PixelRows& pixels = request.pixels;
    const bool paletted = request.system != ColourSystem::truecolor || request.chosen != nullptr;
    if (paletted && request.dither == Dither::diffusion) {
        diffused_rows(request, out);
    } else {
        auto band = [&](std::size_t first, std::size_t last) {
            pointwise_rows(request, first, last, out);
        };
        const std::size_t rows_per_band = std::max<std::size_t>(1, pixels_per_band / pixels.width);
        run_in_bands(0, pixels.height, rows_per_band, band);
    }
    if (pixels.height % 2 == 1) {
        std::fill_n(out + pixels.height * pixels.width, pixels.width, transparent_key);
    }
}

void convert_keys(const Key* keys, std::size_t count, ColourSystem from, NearestTable target,
                  Key* out) noexcept {
    const auto& palette = xterm_colours();
    for (std::size_t i = 0; i < count; ++i) {
        const Key key = keys[i];
        if (key == transparent_key) {
            out[i] = transparent_key;
        } else if (from == ColourSystem::truecolor) {
            out[i] = target.nearest(unpack(key));
        } else {
            out[i] = target.nearest(palette[static_cast<std::size_t>(key & 0xFF)]);
        }
    }
}

}  // namespace zorvane::engine
