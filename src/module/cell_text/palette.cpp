#include "module/cell_text/palette.hpp"

#include "module/cell_text/cell_separator.hpp"
#include "module/cell_text/copy_short.hpp"

#include <algorithm>
#include <cstring>

namespace zorvane {
namespace {

std::size_t checked_sum(std::size_t a, std::size_t b) {
    std::size_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        raise_capacity_overflow();
    }
    return sum;
}

// Writes `length` code points of width From as Unit, then the cell separator.
template <class Unit, class From>
Unit* write_with_separator(Unit* target, const From* source, std::size_t length) noexcept {
    if constexpr (sizeof(Unit) == sizeof(From)) {
        copy_short(reinterpret_cast<std::byte*>(target), reinterpret_cast<const std::byte*>(source),
                   length * sizeof(Unit));
    } else {
        std::copy(source, source + length, target);
    }
    target += length;
    return std::copy(cell_separator.begin(), cell_separator.end(), target);
}

template <class Unit>
Unit* write_entry(Unit* target, const PaletteEntry& entry) noexcept {
    switch (entry.width) {
    case TextWidth::one:
        return write_with_separator(target, static_cast<const std::uint8_t*>(entry.source),
                                    entry.length);
    case TextWidth::two:
        return write_with_separator(target, static_cast<const std::uint16_t*>(entry.source),
                                    entry.length);
    case TextWidth::four:
        break;
    }
    return write_with_separator(target, static_cast<const std::uint32_t*>(entry.source),
                                entry.length);
}

}  // namespace

void Palette::reserve(std::size_t entries) {
    entries_.reserve(std::min(entries, max_entries));
}

// Lays the texts of every entry no wider than `width` end to end in one
// buffer of `units` code units, in that width.
template <class Unit>
void Palette::copy_texts(Text<Unit>& text, std::size_t units, TextWidth width) {
    text.reset(CheckedAllocator<Unit>().allocate(std::max<std::size_t>(units, 1)));
    Unit* next = text.get();
    const auto index = static_cast<std::size_t>(width);
    for (PaletteEntry& entry : entries_) {
        if (entry.width <= width) {
            entry.with_separator[index] = reinterpret_cast<const std::byte*>(next);
            next = write_entry(next, entry);
        }
    }
}

void Palette::finish() {
    const TextWidth widest = width_for(max_char_);
    all_ascii_ = max_char_ < 0x80;
    // An entry appears in its own width and in every wider one up to the
    // palette's widest.
    const std::size_t up_to_two = checked_sum(own_units_[0], own_units_[1]);
    copy_texts(one_, own_units_[0], TextWidth::one);
    if (widest >= TextWidth::two) {
        copy_texts(two_, up_to_two, TextWidth::two);
    }
    if (widest == TextWidth::four) {
        copy_texts(four_, checked_sum(up_to_two, own_units_[2]), TextWidth::four);
    }
}

}  // namespace zorvane
