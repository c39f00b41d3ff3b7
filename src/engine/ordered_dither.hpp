#pragma once

// Ordered dithering with an 8x8 Bayer matrix: thresholds spread evenly in
// every neighbourhood and the same in every frame, so an animation's
// dithered areas hold still.

#include "engine/picture_types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvane::engine {

// The nudge added to every channel of the pixel at (x, y) before the
// lookup: about a palette step across the matrix, centred on zero.
class OrderedNudges {
public:
    // `step`: how far apart the palette's neighbouring levels are, roughly.
    explicit OrderedNudges(double step) noexcept;

    // The palette steps the fixed systems are dithered with.
    [[nodiscard]] static const OrderedNudges& for_system(ColourSystem system) noexcept;

    [[nodiscard]] Rgb nudged(Rgb colour, std::size_t x, std::size_t y) const noexcept {
        const int nudge = nudges_[(y % 8) * 8 + x % 8];
        return {clamped(colour.red + nudge), clamped(colour.green + nudge),
                clamped(colour.blue + nudge)};
    }

private:
    static std::uint8_t clamped(int value) noexcept {
        return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }

    std::array<int, 64> nudges_{};
};

}  // namespace zorvane::engine
