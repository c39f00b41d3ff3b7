#pragma once

// Pixels to colour keys: the alpha cut or the blend over a background, then
// the pixel's own colour (truecolor) or a colour number of a fixed palette,
// nearest, ordered-dithered or error-diffused.

#include "engine/chosen_colours.hpp"
#include "engine/picture_types.hpp"
#include "engine/terminal_palette.hpp"

#include <optional>

namespace zorvane::engine {

struct KeyRequest {
    PixelRows pixels;
    ColourSystem system;
    Dither dither;
    // Transparency blended over this colour; without it, pixels below the
    // alpha threshold leave the terminal's background.
    std::optional<Rgb> background;
    // The built-in nearest-number table of a fixed system; unused in truecolor.
    const std::uint8_t* table;
    // A picture's own chosen colours to draw with, in place of the
    // system's whole palette; none: the whole palette.
    const ChosenColours* chosen = nullptr;
};

// The number of key rows for `height` pixel rows: an odd last row is drawn
// over a transparent one, never stretched.
[[nodiscard]] constexpr std::size_t key_rows_for(std::size_t height) noexcept {
    return height + height % 2;
}

// Writes key_rows_for(height) * width keys to `out`. Error diffusion runs
// row after row on this thread; everything else is split into bands of
// rows on the pool when the picture is large enough to pay for waking it.
void colour_keys(const KeyRequest& request, Key* out);

// The keys of one system shown in another: each mapped to the target's
// nearest colour number, transparent keys kept.
void convert_keys(const Key* keys, std::size_t count, ColourSystem from, NearestTable target,
                  Key* out) noexcept;

}  // namespace zorvane::engine
