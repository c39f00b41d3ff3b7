#include "engine/half_block_writer.hpp"

#include "engine/cell_glyphs.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zorvane::engine {
namespace {

// A text of up to eight bytes, copied as one word: the writer's buffer has
// room past every write for the bytes beyond `size`.
struct Word {
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;

    Word() = default;
    explicit Word(std::string_view text) noexcept : size(text.size()) {
        std::memcpy(&bytes, text.data(), text.size());
    }
};

inline char* put(char* out, Word word) noexcept {
    std::memcpy(out, &word.bytes, sizeof(word.bytes));
    return out + word.size;
}

// A text known when compiling, copied with a copy of that size.
template <std::size_t N>
inline char* put(char* out, const char (&text)[N]) noexcept {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

constexpr char reset[] = "\x1b[0m";
constexpr std::size_t slack = sizeof(Word::bytes);
// The longest cell: a reset ending the run before, a truecolor opening with
// both colours, and its block.
constexpr std::size_t widest_cell = sizeof(reset) - 1 +
                                    sizeof("\x1b[38;2;255;255;255;48;2;255;255;255m") - 1 +
                                    sizeof(lower_half) - 1;

// "N;" and "Nm" for 0-255, and the fixed colour codes as Rich writes
// "color(N)": the standard codes below 16, else 38;5;N (48;5;N behind).
struct CodeTables {
    std::array<Word, 256> decimal_semicolon;
    std::array<Word, 256> decimal_m;
    std::array<Word, 256> fixed_foreground;
    std::array<Word, 256> fixed_background;

    CodeTables() {
        for (int n = 0; n < 256; ++n) {
            const std::string number = std::to_string(n);
            const auto i = static_cast<std::size_t>(n);
            decimal_semicolon[i] = Word(number + ";");
            decimal_m[i] = Word(number + "m");
            fixed_foreground[i] = Word(fixed_code(n, 3));
            fixed_background[i] = Word(fixed_code(n, 4));
        }
    }

    static std::string fixed_code(int number, int first_digit) {
        if (number < 8) {
            return std::to_string(first_digit) + std::to_string(number);
        }
        if (number < 16) {
            return std::to_string(first_digit + 6) + std::to_string(number - 8);
        }
        return std::to_string(first_digit) + "8;5;" + std::to_string(number);
    }
};

const CodeTables& code_tables() {
    static const CodeTables tables;
    return tables;
}

inline char* put_rgb(char* out, Key key, const CodeTables& tables) noexcept {
    out = put(out, tables.decimal_semicolon[static_cast<std::size_t>((key >> 16) & 0xFF)]);
    out = put(out, tables.decimal_semicolon[static_cast<std::size_t>((key >> 8) & 0xFF)]);
    return put(out, tables.decimal_m[static_cast<std::size_t>(key & 0xFF)]);
}

// The SGR sequence that opens a run of cells showing `foreground`, over
// `background` unless the terminal's own shows.
inline char* put_opening(char* out, CellCodes codes, Key foreground, Key background, bool behind,
                         const CodeTables& tables) noexcept {
    if (codes == CellCodes::truecolor) {
        out = put(out, "\x1b[38;2;");
        out = put_rgb(out, foreground, tables);
        if (behind) {
            out[-1] = ';';
            out = put(out, "48;2;");
            out = put_rgb(out, background, tables);
        }
        return out;
    }
    out = put(out, "\x1b[");
    out = put(out, tables.fixed_foreground[static_cast<std::size_t>(foreground & 0xFF)]);
    if (behind) {
        *out++ = ';';
        out = put(out, tables.fixed_background[static_cast<std::size_t>(background & 0xFF)]);
    }
    *out++ = 'm';
    return out;
}

}  // namespace

std::size_t half_block_bound(std::size_t width, std::size_t lines) noexcept {
    return lines * (width * widest_cell + sizeof(reset) + 1) + slack;
}

char* write_half_blocks(KeyRows keys, std::size_t first, std::size_t last, CellCodes codes,
                        char* out) noexcept {
    const CodeTables& tables = code_tables();
    const std::size_t width = keys.width;
    for (std::size_t line = first; line < last; ++line) {
        const Key* upper = keys.row(2 * line);
        const Key* lower = keys.row(2 * line + 1);
        bool run_open = false;  // a run with colours, which a reset must close
        for (std::size_t x = 0; x < width; ++x) {
            const bool lower_clear = lower[x] == transparent_key;
            const bool upper_clear = upper[x] == transparent_key;
            const bool continues = x > 0 && lower[x] == lower[x - 1] && upper[x] == upper[x - 1];
            if (codes != CellCodes::none && !continues) {
                if (run_open) {
                    out = put(out, reset);
                }
                run_open = !(lower_clear && upper_clear);
                if (run_open) {
                    const Key foreground = lower_clear ? upper[x] : lower[x];
                    const bool behind = !lower_clear && !upper_clear;
                    out = put_opening(out, codes, foreground, upper[x], behind, tables);
                }
            }
            if (!lower_clear) {
                out = put(out, lower_half);
            } else if (upper_clear) {
                out = put(out, blank);
            } else {
                out = put(out, upper_half);
            }
        }
        if (run_open) {
            out = put(out, reset);
        }
        *out++ = '\n';
    }
    return out;
}

}  // namespace zorvane::engine
