/*
 * Collects each palette entry's text plus " on " in the narrowest of three code-unit buffers that
 * holds it. finish() then copies narrower entries into every wider buffer up to the widest width
 * present and records a byte pointer to each copy, so a cell's text can be copied at the final
 * str's width without conversion. An append after finish could reallocate a buffer under those
 * pointers.
 */
#include "render/palette.hpp"

#include <algorithm>
#include <iterator>

namespace zorvane {
namespace {

template <class Unit, class From>
std::size_t append_widened(std::vector<Unit, CheckedAllocator<Unit>>& text, const From* data,
                           std::size_t length) {
    // Returns where the entry's text starts, with the separator right after it; appending "red" to
    // an empty buffer returns 0 and leaves "red on ", 7 units.
    constexpr Unit separator[] = {' ', 'o', 'n', ' '};
    const std::size_t offset = text.size();
    text.insert(text.end(), data, data + length);
    text.insert(text.end(), std::begin(separator), std::end(separator));
    return offset;
}

}  // namespace

void Palette::reserve(std::size_t entries) {
    entries_.reserve(std::min(entries, max_entries));
}

void Palette::append(const void* data, std::size_t length, char32_t max_char) {
    // Checked before anything is appended, so a rejected entry leaves every buffer unchanged.
    if (entries_.size() == max_entries) {
        raise_capacity_overflow();
    }
    PaletteEntry entry;
    entry.length = length;
    entry.max_char = max_char;
    entry.width = width_for(max_char);
    // Slot 0 holds the one-byte offset, slot 1 the two-byte and slot 2 the four-byte; only the
    // entry's own width is filled here.
    std::size_t& offset = entry.offsets[static_cast<std::size_t>(entry.width)];
    switch (entry.width) {
    case TextWidth::one:
        offset = append_widened(one_, static_cast<const std::uint8_t*>(data), length);
        break;
    case TextWidth::two:
        offset = append_widened(two_, static_cast<const std::uint16_t*>(data), length);
        break;
    case TextWidth::four:
        offset = append_widened(four_, static_cast<const std::uint32_t*>(data), length);
        break;
    }
    entries_.push_back(entry);
}

void Palette::finish() {
    TextWidth widest = TextWidth::one;
    for (const PaletteEntry& entry : entries_) {
        widest = std::max(widest, entry.width);
    }
    widest_ = widest;
    all_ascii_ = std::all_of(entries_.begin(), entries_.end(),
                             [](const PaletteEntry& entry) { return entry.max_char < 0x80; });
    for (PaletteEntry& entry : entries_) {
        if (entry.width == TextWidth::one && widest >= TextWidth::two) {
            // A one-byte entry goes into two_ only when some entry needs two or more bytes, and
            // into four_ straight from one_ when one needs four.
            entry.offsets[1] = append_widened(two_, one_.data() + entry.offsets[0], entry.length);
        }
        if (entry.width != TextWidth::four && widest == TextWidth::four) {
            entry.offsets[2] =
                entry.width == TextWidth::one
                    ? append_widened(four_, one_.data() + entry.offsets[0], entry.length)
                    : append_widened(four_, two_.data() + entry.offsets[1], entry.length);
        }
    }
    for (PaletteEntry& entry : entries_) {
        // Pointers are taken only after all widening, since the inserts into two_ and four_ above
        // may reallocate them.
        for (auto width = entry.width; width <= widest;
             width = static_cast<TextWidth>(static_cast<int>(width) + 1)) {
            const std::size_t index = static_cast<std::size_t>(width);
            const std::size_t offset = entry.offsets[index];
            entry.with_separator[index] =
                width == TextWidth::one ? reinterpret_cast<const std::byte*>(one_.data() + offset)
                : width == TextWidth::two
                    ? reinterpret_cast<const std::byte*>(two_.data() + offset)
                    : reinterpret_cast<const std::byte*>(four_.data() + offset);
        }
    }
}

}  // namespace zorvane
