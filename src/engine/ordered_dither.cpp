/*
 * The constructor turns the 8x8 Bayer matrix into 64 signed nudges scaled to a palette step.
 * for_system hands out one shared table per step, built on first use.
 */
#include "engine/ordered_dither.hpp"

#include <cmath>

namespace zorvane::engine {
namespace {

constexpr std::array<int, 64> bayer = {
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
    6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
    49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21,
};

}  // namespace

OrderedNudges::OrderedNudges(double step) noexcept {
    for (std::size_t i = 0; i < bayer.size(); ++i) {
        // Rounded half to even, as the table has always been made.
        nudges_[i] = static_cast<int>(std::nearbyint(((bayer[i] + 0.5) / 64 - 0.5) * step));
    }
}

const OrderedNudges& OrderedNudges::for_system(ColourSystem system) noexcept {
    static const OrderedNudges xterm256(40.0);
    static const OrderedNudges standard16(128.0);
    return system == ColourSystem::standard16 ? standard16 : xterm256;
}

}  // namespace zorvane::engine
