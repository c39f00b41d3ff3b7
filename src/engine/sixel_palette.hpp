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

// A pixel that no register paints: the terminal's background shows.
inline constexpr std::uint16_t no_register = 0xFFFF;

struct SixelColour {
    Rgb shown;  // what the terminal shows for `percent`
    std::uint8_t percent[3];
};

class SixelPalette {
public:
    // Chooses at most `most_colours` (2-256) colours for the visible pixels.
    SixelPalette(const PixelRows& pixels, std::size_t most_colours, std::optional<Rgb> background);

    [[nodiscard]] const std::vector<SixelColour>& colours() const noexcept { return colours_; }

    // The register of the pixel at `at`, of `channels` bytes.
    [[nodiscard]] std::uint16_t register_of(const std::uint8_t* at,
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
    std::vector<SixelColour> colours_;
    // Per colour cell of five bits a channel: its register.
    std::vector<std::uint16_t> register_of_cell_;
};

}  // namespace zorvane::engine
