/*
 * Keeps a picture's chosen colours and finds the one nearest a given colour by squared distance in
 * linear light.
 */
#include "engine/chosen_colours.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace zorvane::engine {

// The nudges are 255 / cbrt(count): 8 colours give 127.5, the spacing a 2x2x2 cube of levels would
// have.
ChosenColours::ChosenColours(std::vector<ChosenColour> colours) noexcept
    : colours_(std::move(colours)),
      nudges_(255.0 / std::cbrt(static_cast<double>(colours_.size()))) {}

// Only a strictly smaller distance replaces best, so ties keep the earlier colour.
const ChosenColour& ChosenColours::nearest(LinearRgb colour) const noexcept {
    const ChosenColour* best = colours_.data();
    double best_distance = std::numeric_limits<double>::max();
    for (const ChosenColour& chosen : colours_) {
        const double distance = squared_distance(colour, chosen.linear);
        if (distance < best_distance) {
            best_distance = distance;
            best = &chosen;
        }
    }
    return *best;
}

}  // namespace zorvane::engine
