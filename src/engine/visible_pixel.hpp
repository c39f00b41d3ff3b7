#pragma once

// What a terminal is to show of one pixel: its colour, blended over the
// background where one is given, or nothing below the alpha threshold,
// where the terminal's own background shows.

#include "engine/picture_types.hpp"

#include <optional>

namespace zorvane::engine {

struct Visible {
    bool shown;
    Rgb colour;
};

[[nodiscard]] inline std::uint8_t blended(std::uint8_t colour, std::uint8_t alpha,
                                          std::uint8_t under) noexcept {
    return static_cast<std::uint8_t>((colour * alpha + under * (255 - alpha) + 127) / 255);
}

[[nodiscard]] inline Visible visible(const std::uint8_t* at, std::size_t channels,
                                     const std::optional<Rgb>& background) noexcept {
    const Pixel pixel = read_pixel(at, channels);
    if (pixel.alpha == 255) {
        return {true, pixel.colour};
    }
    if (background) {
        return {true,
                {blended(pixel.colour.red, pixel.alpha, background->red),
                 blended(pixel.colour.green, pixel.alpha, background->green),
                 blended(pixel.colour.blue, pixel.alpha, background->blue)}};
    }
    return {pixel.alpha >= alpha_threshold, pixel.colour};
}

}  // namespace zorvane::engine
