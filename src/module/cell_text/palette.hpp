#pragma once

// The colour texts of one call. Each entry is kept as code points in the
// widths of CPython's compact strings (1, 2 or 4 bytes per code point), in
// its own width and in every wider one the palette needs, so that a cell's
// string is filled with plain copies whatever its neighbours hold. Every
// stored form is followed by the cell separator: a cell is then two copies,
// the lower entry with the separator, and the upper entry.

#include "common/allocation.hpp"
#include "module/cell_text/cell_separator.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvane {

enum class TextWidth : std::uint8_t { one = 0, two = 1, four = 2 };

[[nodiscard]] constexpr TextWidth width_for(char32_t max_char) noexcept {
    return max_char < 0x100     ? TextWidth::one
           : max_char < 0x10000 ? TextWidth::two
                                : TextWidth::four;
}

struct PaletteEntry {
    std::size_t length = 0;  // code points
    char32_t max_char = 0;   // 0 for an empty entry
    TextWidth width = TextWidth::one;
    // By width, from the entry's own up to the palette's widest: its code
    // points followed by the cell separator. Set by Palette::finish.
    std::array<const std::byte*, 3> with_separator{};
    // The caller's text, in the entry's own width; used by Palette::finish
    // only, and dangling after it.
    const void* source = nullptr;
};

class Palette {
public:
    // The widest cell index is 32 bits.
    static constexpr std::size_t max_entries = UINT32_MAX;

    Palette() = default;
    // Entries point into the text buffers, which a move keeps and a copy
    // would not.
    Palette(Palette&&) noexcept = default;
    Palette& operator=(Palette&&) noexcept = default;
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] const PaletteEntry& operator[](std::size_t index) const noexcept {
        return entries_[index];
    }

    // True when every entry is plain ASCII text.
    [[nodiscard]] bool all_ascii() const noexcept { return all_ascii_; }

    // True when every entry has from `shortest` to `longest` code points.
    [[nodiscard]] bool lengths_within(std::size_t shortest, std::size_t longest) const noexcept {
        return shortest_ >= shortest && longest_ <= longest;
    }

    void reserve(std::size_t entries);

    // Appends an entry given in its own width (the width of its widest code
    // point). `data` holds `length` code points of that width and must stay
    // unchanged until finish() has returned: texts are copied only then,
    // once, straight to their final places.
    void append(const void* data, std::size_t length, char32_t max_char) {
        if (entries_.size() == max_entries) [[unlikely]] {
            raise_capacity_overflow();
        }
        PaletteEntry& entry = entries_.emplace_back();
        entry.length = length;
        entry.max_char = max_char;
        entry.width = width_for(max_char);
        entry.source = data;
        max_char_ = std::max(max_char_, max_char);
        shortest_ = std::min(shortest_, length);
        longest_ = std::max(longest_, length);
        // One str repeated in a list can make the sum larger than any buffer.
        std::size_t& units = own_units_[static_cast<std::size_t>(entry.width)];
        if (__builtin_add_overflow(units, length + cell_separator_length, &units)) [[unlikely]] {
            raise_capacity_overflow();
        }
    }

    // Copies every entry's text, in its own width and in each wider one
    // that cells mixing entries of different widths need, and points the
    // entry at its copies. Called once, after the last append.
    void finish();

private:
    template <class Unit>
    struct Release {
        void operator()(Unit* text) const noexcept { CheckedAllocator<Unit>().deallocate(text, 0); }
    };
    template <class Unit>
    using Text = std::unique_ptr<Unit[], Release<Unit>>;

    template <class Unit>
    void copy_texts(Text<Unit>& text, std::size_t units, TextWidth width);

    std::vector<PaletteEntry, CheckedAllocator<PaletteEntry>> entries_;
    std::array<std::size_t, 3> own_units_{};  // text units of the entries of each width
    char32_t max_char_ = 0;
    std::size_t shortest_ = SIZE_MAX;  // code points
    std::size_t longest_ = 0;
    Text<std::uint8_t> one_;
    Text<std::uint16_t> two_;
    Text<std::uint32_t> four_;
    bool all_ascii_ = true;
};

}  // namespace zorvane
