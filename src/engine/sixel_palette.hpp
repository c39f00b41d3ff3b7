#pragma once

// The colours a sixel picture is drawn with: at most as many as the
// terminal has colour registers, chosen for this picture by splitting its
// colours where that leaves the least error, each rounded to what a sixel
// colour can say (a percentage per channel), and a table that gives each
// pixel its register.

#include "engine/picture_types.hpp"
#include "engine/visible_pixel.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvane::engine {

// A pixel that no register paints, where the terminal's background shows:
// the last of 256 registers, which a palette that may hide pixels leaves
// free (a register is then one byte, whichever the pixel).
inline constexpr std::uint8_t no_register = 0xFF;

struct SixelColour {
    Rgb shown;  // what the terminal shows for `percent`
    std::uint8_t percent[3];
};

class SixelPalette {
public:
    // Chooses at most `most_colours` (2-256; 255 where pixels may be hidden)
    // colours for the visible pixels.
    SixelPalette(const PixelRows& pixels, std::size_t most_colours, std::optional<Rgb> background);

    [[nodiscard]] const std::vector<SixelColour>& colours() const noexcept { return colours_; }

    // Whether some pixels may show the background: their alpha is below the
    // threshold, and no background colour is blended in.
    [[nodiscard]] bool hides_pixels() const noexcept { return hides_pixels_; }

    // The register of the pixel at `at`, of `channels` bytes.
    [[nodiscard]] std::uint8_t register_of(const std::uint8_t* at,
                                           std::size_t channels) const noexcept {
        const Visible pixel = visible(at, channels, background_);
        return pixel.shown ? register_of_cell_[cell_of(pixel.colour)] : no_register;
    }

    // A colour's cell: five bits a channel.
    static constexpr int cell_bits = 5;
    [[nodiscard]] static std::size_t cell_of(Rgb colour) noexcept {
        constexpr int shift = 8 - cell_bits;
        return (std::size_t{colour.red} >> shift) << (2 * cell_bits) |
               (std::size_t{colour.green} >> shift) << cell_bits |
               (std::size_t{colour.blue} >> shift);
    }

private:
    std::optional<Rgb> background_;
    bool hides_pixels_;
    std::vector<SixelColour> colours_;
    // Per colour cell of five bits a channel: its register.
    std::vector<std::uint8_t> register_of_cell_;
};

}  // namespace zorvane::engine
