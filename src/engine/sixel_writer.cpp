#include "engine/sixel_writer.hpp"

#include "engine/pool_bands.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace zorvane::engine {
namespace {

constexpr std::size_t band_rows = 6;
// Bands written by one task: enough pixels to be worth a worker.
constexpr std::size_t pixels_per_task = 1 << 15;

// Digits of `number` at `out`; returns the end. Most numbers written are
// a register or a repeat shorter than a thousand.
char* put_number(char* out, std::size_t number) noexcept {
    if (number < 10) {
        *out = static_cast<char>('0' + number);
        return out + 1;
    }
    if (number < 100) {
        out[0] = static_cast<char>('0' + number / 10);
        out[1] = static_cast<char>('0' + number % 10);
        return out + 2;
    }
    if (number < 1000) {
        out[0] = static_cast<char>('0' + number / 100);
        out[1] = static_cast<char>('0' + number / 10 % 10);
        out[2] = static_cast<char>('0' + number % 10);
        return out + 3;
    }
    char digits[24];
    std::size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (length > 0) {
        *out++ = digits[--length];
    }
    return out;
}

void put_number(std::string& out, std::size_t number) {
    char digits[24];
    out.append(digits, put_number(digits, number));
}

// `count` sixels of `bits` (0-63), as a repeat where that is shorter; none
// for a count of 0. Writes up to three bytes past a short run's end: the
// buffer has room.
char* put_sixels(char* out, std::uint8_t bits, std::size_t count) noexcept {
    const char sixel = static_cast<char>('?' + bits);
    if (count >= 4) {
        *out++ = '!';
        out = put_number(out, count);
        *out++ = sixel;
        return out;
    }
    // A loop here becomes a call to memset, costly at one to three bytes.
    out[0] = sixel;
    out[1] = sixel;
    out[2] = sixel;
    return out + count;
}

std::size_t digits_of(std::size_t number) noexcept {
    std::size_t digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// One thread's scratch for writing bands. Each column's pixels of one
// register become one group (column << 6 | its rows' bits), so a column
// costs its few colours, not its six pixels; the groups are then sorted by
// register (a counting sort, which keeps each register's groups in column
// order) and each colour's sixels read from one short run of memory.
class BandWriter {
public:
    BandWriter(std::size_t width, std::size_t registers)
        : width_(width),
          registers_(registers),
          groups_(new std::uint32_t[band_rows * width]),
          group_registers_(new std::uint8_t[band_rows * width]),
          sorted_(new std::uint32_t[band_rows * width]),
          // A group writes at most a gap and a run: each a repeat of up to
          // the width, or three sixels; a colour adds its number and '$'.
          group_bound_(2 * (2 + digits_of(width)) + 3) {}

    [[nodiscard]] bool fits(std::size_t width, std::size_t registers) const noexcept {
        return width_ == width && registers_ == registers;
    }

    void write(const PixelRows& pixels, const SixelPalette& palette, std::size_t first_row,
               std::size_t rows, bool last_band, std::string& out) {
        const std::size_t groups = with_channels(pixels.channels, [&](auto channels) {
            return find_groups<channels>(pixels, palette, first_row, rows);
        });
        std::fill(std::begin(counts_), std::end(counts_), 0);
        for (std::size_t g = 0; g < groups; ++g) {
            ++counts_[group_registers_[g]];
        }
        // counts_[reg] becomes where the register's groups start.
        std::size_t start = 0;
        std::size_t colours = 0;
        for (std::size_t reg = 0; reg < registers_; ++reg) {
            const std::size_t count = counts_[reg];
            counts_[reg] = static_cast<std::uint32_t>(start);
            start += count;
            colours += count > 0;
        }
        for (std::size_t g = 0; g < groups; ++g) {
            sorted_[counts_[group_registers_[g]]++] = groups_[g];
        }
        // Each register's groups now end where the next one's start.
        const std::size_t bound = 2 + groups * group_bound_ + colours * 6;
        if (scratch_size_ < bound) {
            scratch_.reset(new char[bound]);
            scratch_size_ = bound;
        }
        char* at = scratch_.get();
        std::size_t begin = 0;
        bool first_colour = true;
        for (std::size_t reg = 0; reg < registers_; ++reg) {
            const std::size_t end = counts_[reg];
            if (end == begin) {
                continue;
            }
            if (!first_colour) {
                *at++ = '$';  // back to the band's start for the next colour
            }
            first_colour = false;
            *at++ = '#';
            at = put_number(at, reg);
            at = put_colour(at, &sorted_[begin], end - begin);
            begin = end;
        }
        if (!last_band) {
            *at++ = '-';
        }
        out.append(scratch_.get(), at);
    }

private:
    // Lists the band's groups, column by column; returns how many. The
    // columns are taken in blocks on the stack: each block's registers read,
    // then for each row and column the rows of the column that share the
    // row's register where the row is the first of them and paints (0
    // elsewhere), found byte by byte with no branches, which compilers do
    // many columns at a time where they see that no row overlaps another.
    template <std::size_t channels>
    std::size_t find_groups(const PixelRows& pixels, const SixelPalette& palette,
                            std::size_t first_row, std::size_t rows) {
        // Rows past the band's end (its last band may be short) match nothing.
        std::uint8_t present[band_rows];
        for (std::size_t r = 0; r < band_rows; ++r) {
            present[r] = r < rows ? 0xFF : 0;
        }
        const bool hides_pixels = palette.hides_pixels();
        const std::uint8_t hidden = hides_pixels ? no_register : 0;
        const std::uint8_t hiding = hides_pixels ? 0xFF : 0;
        constexpr std::size_t block = 64;
        std::size_t groups = 0;
        for (std::size_t first = 0; first < width_; first += block) {
            const std::size_t columns = std::min(block, width_ - first);
            std::uint8_t registers[band_rows][block] = {};
            std::uint8_t lead[band_rows][block];
            for (std::size_t r = 0; r < rows; ++r) {
                const std::uint8_t* row = pixels.row(first_row + r) + first * channels;
                for (std::size_t x = 0; x < columns; ++x) {
                    registers[r][x] = palette.register_of(row + x * channels, channels);
                }
            }
            find_block_groups(registers, lead, present, hidden, hiding);
            // Every row's group written, and kept where it is one.
            for (std::size_t x = 0; x < columns; ++x) {
                for (std::size_t r = 0; r < band_rows; ++r) {
                    const std::uint8_t bits = lead[r][x];
                    groups_[groups] = static_cast<std::uint32_t>((first + x) << 6 | bits);
                    group_registers_[groups] = registers[r][x];
                    groups += bits != 0;
                }
            }
        }
        return groups;
    }

    template <std::size_t block>
    static void find_block_groups(const std::uint8_t (&a)[band_rows][block],
                                  std::uint8_t (&lead)[band_rows][block],
                                  const std::uint8_t (&present)[band_rows], std::uint8_t hidden,
                                  std::uint8_t hiding) noexcept {
        // 0xFF where two present rows hold one register.
        const auto same = [&](std::size_t r, std::size_t s, std::size_t x) {
            return static_cast<std::uint8_t>((a[r][x] == a[s][x] ? 0xFF : 0) & present[s]);
        };
        // 0xFF where a row paints: present, and not the hidden register.
        const auto paints = [&](std::size_t r, std::size_t x) {
            return static_cast<std::uint8_t>(~((a[r][x] == hidden ? 0xFF : 0) & hiding) &
                                             present[r]);
        };
        for (std::size_t x = 0; x < block; ++x) {
            const std::uint8_t e01 = same(0, 1, x), e02 = same(0, 2, x), e03 = same(0, 3, x),
                               e04 = same(0, 4, x), e05 = same(0, 5, x), e12 = same(1, 2, x),
                               e13 = same(1, 3, x), e14 = same(1, 4, x), e15 = same(1, 5, x),
                               e23 = same(2, 3, x), e24 = same(2, 4, x), e25 = same(2, 5, x),
                               e34 = same(3, 4, x), e35 = same(3, 5, x), e45 = same(4, 5, x);
            lead[0][x] = static_cast<std::uint8_t>(
                (1 | (e01 & 2) | (e02 & 4) | (e03 & 8) | (e04 & 16) | (e05 & 32)) & paints(0, x));
            lead[1][x] = static_cast<std::uint8_t>(
                (2 | (e12 & 4) | (e13 & 8) | (e14 & 16) | (e15 & 32)) & ~e01 & paints(1, x));
            lead[2][x] = static_cast<std::uint8_t>((4 | (e23 & 8) | (e24 & 16) | (e25 & 32)) &
                                                   ~(e02 | e12) & paints(2, x));
            lead[3][x] = static_cast<std::uint8_t>((8 | (e34 & 16) | (e35 & 32)) &
                                                   ~(e03 | e13 | e23) & paints(3, x));
            lead[4][x] = static_cast<std::uint8_t>((16 | (e45 & 32)) & ~(e04 | e14 | e24 | e34) &
                                                   paints(4, x));
            lead[5][x] =
                static_cast<std::uint8_t>(32 & ~(e05 | e15 | e25 | e35 | e45) & paints(5, x));
        }
    }

    // One colour's sixels from its groups (column << 6 | rows' bits, in
    // column order): each gap, then each run of equal sixels in consecutive
    // columns (a group one column on with the same bits is the one before
    // plus 64), as repeats where they are four or more.
    static char* put_colour(char* at, const std::uint32_t* groups, std::size_t count) noexcept {
        std::size_t next = 0;  // the column the cursor is at
        std::size_t i = 0;
        while (i < count) {
            const std::size_t x = groups[i] >> 6;
            std::size_t end = i + 1;
            while (end < count && groups[end] == groups[end - 1] + 64) {
                ++end;
            }
            at = put_sixels(at, 0, x - next);
            at = put_sixels(at, static_cast<std::uint8_t>(groups[i] & 63), end - i);
            next = x + (end - i);
            i = end;
        }
        return at;
    }

    std::size_t width_;
    std::size_t registers_;
    // Filled before they are read.
    std::unique_ptr<std::uint32_t[]> groups_;
    std::unique_ptr<std::uint8_t[]> group_registers_;
    std::unique_ptr<std::uint32_t[]> sorted_;
    std::uint32_t counts_[256] = {};
    std::size_t group_bound_;
    std::unique_ptr<char[]> scratch_;
    std::size_t scratch_size_ = 0;
};

}  // namespace

std::size_t SixelImage::size() const noexcept {
    std::size_t size = head_.size() + 2;
    for (const std::string& band : bands_) {
        size += band.size();
    }
    return size;
}

void SixelImage::copy_to(char* out) const noexcept {
    out = std::copy(head_.begin(), head_.end(), out);
    for (const std::string& band : bands_) {
        out = std::copy(band.begin(), band.end(), out);
    }
    out[0] = '\x1b';
    out[1] = '\\';
}

SixelImage sixel_image(const PixelRows& pixels, const SixelPalette& palette) {
    const std::size_t band_count = (pixels.height + band_rows - 1) / band_rows;
    const std::size_t bands_per_task =
        std::max<std::size_t>(1, pixels_per_task / (pixels.width * band_rows));
    const std::size_t task_count = (band_count + bands_per_task - 1) / bands_per_task;
    const std::size_t registers = std::max<std::size_t>(1, palette.colours().size());
    SixelImage image;
    std::vector<std::string>& parts = image.bands_;
    parts.resize(task_count);
    auto write_tasks = [&](std::size_t first_task, std::size_t last_task) {
        // Kept by each thread from task to task, and from picture to picture
        // of the same width (an animation's frames).
        thread_local std::unique_ptr<BandWriter> kept;
        if (!kept || !kept->fits(pixels.width, registers)) {
            kept = std::make_unique<BandWriter>(pixels.width, registers);
        }
        BandWriter& writer = *kept;
        for (std::size_t t = first_task; t < last_task; ++t) {
            const std::size_t last = std::min(band_count, (t + 1) * bands_per_task);
            for (std::size_t b = t * bands_per_task; b < last; ++b) {
                const std::size_t first_row = b * band_rows;
                const std::size_t rows = std::min(band_rows, pixels.height - first_row);
                writer.write(pixels, palette, first_row, rows, b + 1 == band_count, parts[t]);
            }
        }
    };
    run_in_bands(0, task_count, 1, write_tasks);

    std::string& out = image.head_;
    out = "\x1bP0;1;0q\"1;1;";
    put_number(out, pixels.width);
    out += ';';
    put_number(out, pixels.height);
    const auto& colours = palette.colours();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        out += '#';
        put_number(out, i);
        out += ";2;";
        for (int k = 0; k < 3; ++k) {
            put_number(out, colours[i].percent[k]);
            if (k < 2) {
                out += ';';
            }
        }
    }
    return image;
}

}  // namespace zorvane::engine
