#pragma once

// A palette of a picture's own chosen colours (the `colors` option), drawn
// with the same dithers as the fixed palettes: each pixel mapped onto it in
// linear light, where error diffusion measures its error.

#include "engine/ordered_dither.hpp"
#include "engine/picture_types.hpp"
#include "engine/terminal_palette.hpp"

#include <cstddef>
#include <vector>

namespace zorvane::engine {

struct ChosenColour {
    Key key;
    LinearRgb linear;
};

class ChosenColours {
public:
    // At least one colour, each with the key it is drawn with.
    explicit ChosenColours(std::vector<ChosenColour> colours) noexcept;

    // The chosen colour nearest to `colour` in linear light.
    [[nodiscard]] const ChosenColour& nearest(LinearRgb colour) const noexcept;

    // The ordered dither's nudges for levels as far apart as these many
    // colours spread over a cube would be.
    [[nodiscard]] const OrderedNudges& nudges() const noexcept { return nudges_; }

private:
    std::vector<ChosenColour> colours_;
    OrderedNudges nudges_;
};

}  // namespace zorvane::engine
