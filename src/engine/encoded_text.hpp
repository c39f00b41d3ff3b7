#pragma once

// A picture's text written once into scratch memory that the calling
// thread keeps from call to call (a fresh worst-case buffer would cost a
// page fault per page on every frame), band by band on the pool for large
// pictures, then copied whole into the bytes object the caller makes for
// it. Nothing here touches Python: the entry lets the interpreter lock go
// around the writing and the copying, and holds it to make the bytes.

#include "engine/half_block_writer.hpp"

#include <cstddef>
#include <vector>

namespace zorvane::engine {

struct TextBand {
    std::vector<char> text;
    std::size_t written = 0;
};

class EncodedText {
public:
    // Writes the text of `keys`, in bands on the pool for a large picture.
    EncodedText(KeyRows keys, CellCodes codes);
    // Gives back the scratch beyond what is kept for the next call.
    ~EncodedText();

    EncodedText(const EncodedText&) = delete;
    EncodedText& operator=(const EncodedText&) = delete;

    [[nodiscard]] std::size_t size() const noexcept { return offsets_.back(); }
    // Written in several bands, and so worth copying in bands too.
    [[nodiscard]] bool in_bands() const noexcept { return band_count_ > 1; }
    // Copies the size() bytes of the text to `out`.
    void copy_to(char* out) const;

private:
    std::vector<TextBand>& bands_;
    std::size_t band_count_;
    std::vector<std::size_t> offsets_;
};

}  // namespace zorvane::engine
