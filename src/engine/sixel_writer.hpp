#pragma once

// A picture as one DEC sixel image: the introducer with a transparent
// background (pixels no register paints stay the terminal's), the raster
// size, the colour registers, then six-pixel bands, each colour's sixels
// with runs of four or more repeated, and the string terminator.

#include "engine/picture_types.hpp"
#include "engine/sixel_palette.hpp"

#include <string>
#include <vector>

namespace zorvane::engine {

// The image in pieces, so that it is copied once, into whatever holds it
// in the end: the introducer and registers, then the bands in order.
class SixelImage {
public:
    [[nodiscard]] std::size_t size() const noexcept;
    // Writes all size() bytes at `out`.
    void copy_to(char* out) const noexcept;

private:
    friend SixelImage sixel_image(const PixelRows& pixels, const SixelPalette& palette);
    std::string head_;
    std::vector<std::string> bands_;
};

// The whole image. Bands are written in parallel on the pool for large
// pictures; the bytes are the same whatever the number of threads.
[[nodiscard]] SixelImage sixel_image(const PixelRows& pixels, const SixelPalette& palette);

}  // namespace zorvane::engine
