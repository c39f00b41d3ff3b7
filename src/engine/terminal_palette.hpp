#pragma once

// The terminal's fixed palettes: the RGB that xterm shows for each colour
// number, the built-in lookup table that gives the perceptually nearest
// number for a colour, and the nearest number in linear light that error
// diffusion needs.

#include "engine/picture_types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvane::engine {

// The RGB of xterm's 256 colour numbers: the 16 standard colours as xterm
// shows them by default, the 6x6x6 cube, then 24 greys.
[[nodiscard]] const std::array<Rgb, 256>& xterm_colours() noexcept;

// The first and one past the last colour number a system draws with:
// 16-255 (the standard 16 are left out, since each terminal chooses its
// own) or 0-15.
struct NumberRange {
    int first;
    int end;
};
[[nodiscard]] constexpr NumberRange numbers_of(ColourSystem system) noexcept {
    return system == ColourSystem::standard16 ? NumberRange{0, 16} : NumberRange{16, 256};
}

// A colour's cell in the nearest-colour tables: each channel cut to six bits.
inline constexpr int table_bits = 6;
inline constexpr std::size_t table_cells = std::size_t{1} << (3 * table_bits);

// The table of one fixed system: the nearest colour number (by
// CIEDE2000) to the middle of each cell.
class NearestTable {
public:
    explicit NearestTable(const std::uint8_t* numbers) noexcept : numbers_(numbers) {}

    [[nodiscard]] std::uint8_t nearest(Rgb colour) const noexcept {
        constexpr int shift = 8 - table_bits;
        return numbers_[(std::size_t{colour.red} >> shift) << (2 * table_bits) |
                        (std::size_t{colour.green} >> shift) << table_bits |
                        (std::size_t{colour.blue} >> shift)];
    }

private:
    const std::uint8_t* numbers_;
};

// Colours in linear light, 0 to 1 per channel.
struct LinearRgb {
    double red;
    double green;
    double blue;
};

// How far apart two colours are in linear light, squared.
[[nodiscard]] inline double squared_distance(LinearRgb a, LinearRgb b) noexcept {
    const double red = a.red - b.red;
    const double green = a.green - b.green;
    const double blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// sRGB's 8-bit levels in linear light.
[[nodiscard]] const std::array<double, 256>& linear_levels() noexcept;

[[nodiscard]] inline LinearRgb to_linear(Rgb colour) noexcept {
    const auto& level = linear_levels();
    return {level[colour.red], level[colour.green], level[colour.blue]};
}

// The colour number of `system` nearest to `colour` by distance in linear
// light, the space error diffusion works in: choosing by the distance that
// the error is measured in keeps the diffused error small, and so the hues.
// `colour` may lie outside 0-1 by what neighbours passed on.
[[nodiscard]] int nearest_in_linear_light(ColourSystem system, LinearRgb colour) noexcept;

}  // namespace zorvane::engine
