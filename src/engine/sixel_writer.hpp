#pragma once

// A picture as one DEC sixel image: the introducer with a transparent
// background (pixels no register paints stay the terminal's), the raster
// size, the colour registers, then six-pixel bands, each colour's sixels
// with runs of four or more repeated, and the string terminator.

#include "engine/picture_types.hpp"
#include "engine/sixel_palette.hpp"

#include <string>

namespace zorvane::engine {

// The whole image. Bands are written in parallel on the pool for large
// pictures; the bytes are the same whatever the number of threads.
[[nodiscard]] std::string sixel_image(const PixelRows& pixels, const SixelPalette& palette);

}  // namespace zorvane::engine
