#pragma once

#include <cstddef>
#include <cstring>

namespace zorvane {

// Palette texts are short: copying them with a few overlapping fixed-size
// moves beats a call to memcpy for each one.
[[gnu::always_inline]] inline void copy_short(std::byte* target, const std::byte* source,
                                              std::size_t size) noexcept {
    auto move = [&]<std::size_t chunk>(std::size_t at) {
        std::byte staged[chunk];
        std::memcpy(staged, source + at, chunk);
        std::memcpy(target + at, staged, chunk);
    };
    if (size > 32) {
        std::memcpy(target, source, size);
    } else if (size >= 16) {
        move.template operator()<16>(0);
        move.template operator()<16>(size - 16);
    } else if (size >= 8) {
        move.template operator()<8>(0);
        move.template operator()<8>(size - 8);
    } else if (size >= 4) {
        move.template operator()<4>(0);
        move.template operator()<4>(size - 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            target[i] = source[i];
        }
    }
}

// The same for sizes from 8 to 32 bytes, without a branch: four 8-byte
// moves whose places follow from the size, overlapping as much as needed.
// Random text lengths make the branches above mispredict once a cell or so.
[[gnu::always_inline]] inline void copy_8_to_32(std::byte* target, const std::byte* source,
                                                std::size_t size) noexcept {
    auto move = [&](std::size_t at) {
        std::byte staged[8];
        std::memcpy(staged, source + at, 8);
        std::memcpy(target + at, staged, 8);
    };
    const std::size_t second = size < 16 ? size - 8 : 8;
    const std::size_t third = size < 16 ? 0 : size - 16;
    move(0);
    move(second);
    move(third);
    move(size - 8);
}

}  // namespace zorvane
