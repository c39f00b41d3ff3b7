#pragma once

// The words the engine speaks in: colour systems, dithers, colour keys, and
// the shape of the pixels it is given.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zorvane::engine {

// How a terminal is asked for colours: any 24-bit colour, xterm's cube and
// greys (colour numbers 16-255), or the 16 standard colours.
enum class ColourSystem { truecolor, xterm256, standard16 };

// How pixels are spread over a fixed palette.
enum class Dither { none, ordered, diffusion };

// A colour key is what a cell's colour code is made from: 0xRRGGBB in
// truecolor, the terminal's colour number in the fixed systems, or
// transparent_key where the terminal's own background shows. Above every
// 24-bit colour, so that keys of any system fit in 25 bits.
using Key = std::int32_t;
inline constexpr Key transparent_key = 1 << 24;
inline constexpr int key_bits = 25;

// Alpha below this leaves the terminal's background: a half block covers
// its pixel or leaves it.
inline constexpr std::uint8_t alpha_threshold = 128;

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

[[nodiscard]] constexpr Key pack(Rgb colour) noexcept {
    return (Key{colour.red} << 16) | (Key{colour.green} << 8) | Key{colour.blue};
}

[[nodiscard]] constexpr Rgb unpack(Key key) noexcept {
    return {static_cast<std::uint8_t>((key >> 16) & 0xFF),
            static_cast<std::uint8_t>((key >> 8) & 0xFF), static_cast<std::uint8_t>(key & 0xFF)};
}

// Pixels as Pillow's tobytes() lays them out: rows top to bottom, each
// `width` pixels of `channels` bytes: L, LA, RGB or RGBA.
struct PixelRows {
    const std::uint8_t* data;
    std::size_t width;
    std::size_t height;
    std::size_t channels;

    [[nodiscard]] const std::uint8_t* row(std::size_t y) const noexcept {
        return data + y * width * channels;
    }
    [[nodiscard]] bool has_alpha() const noexcept { return channels == 2 || channels == 4; }
};

// One pixel read from a row, whatever the channels.
struct Pixel {
    Rgb colour;
    std::uint8_t alpha;
};

[[nodiscard]] inline Pixel read_pixel(const std::uint8_t* at, std::size_t channels) noexcept {
    switch (channels) {
    case 1:
        return {{at[0], at[0], at[0]}, 255};
    case 2:
        return {{at[0], at[0], at[0]}, at[1]};
    case 3:
        return {{at[0], at[1], at[2]}, 255};
    default:
        return {{at[0], at[1], at[2]}, at[3]};
    }
}

// Calls `work` with the channel count (1 to 4) as a compile-time constant,
// so that a loop over pixels reads each with no switch per pixel.
template <class Work>
decltype(auto) with_channels(std::size_t channels, Work&& work) {
    switch (channels) {
    case 1:
        return work(std::integral_constant<std::size_t, 1>{});
    case 2:
        return work(std::integral_constant<std::size_t, 2>{});
    case 3:
        return work(std::integral_constant<std::size_t, 3>{});
    default:
        return work(std::integral_constant<std::size_t, 4>{});
    }
}

// Keys laid out as pixel rows: an even number of rows, two per text line.
struct KeyRows {
    const Key* data;
    std::size_t width;
    std::size_t rows;

    [[nodiscard]] const Key* row(std::size_t y) const noexcept { return data + y * width; }
    [[nodiscard]] std::size_t lines() const noexcept { return rows / 2; }
};

}  // namespace zorvane::engine
