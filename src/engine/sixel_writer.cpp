#include "engine/sixel_writer.hpp"

#include "engine/pool_bands.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace zorvane::engine {
namespace {

constexpr std::size_t band_rows = 6;
// Bands written by one task: enough pixels to be worth a worker.
constexpr std::size_t pixels_per_task = 1 << 17;

// Digits of `number` at `out`; returns the end.
char* put_number(char* out, std::size_t number) noexcept {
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

// `count` sixels of `bits` (0-63), as a repeat where that is shorter.
char* put_sixels(char* out, std::uint8_t bits, std::size_t count) noexcept {
    const char sixel = static_cast<char>('?' + bits);
    if (count >= 4) {
        *out++ = '!';
        out = put_number(out, count);
        *out++ = sixel;
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = sixel;
    }
    return out;
}

// One thread's scratch for writing bands: the band's registers, and its
// painted pixels sorted by register (a counting sort, which keeps each
// register's pixels in column order), so that each colour's sixels are read
// from one short run of memory.
class BandWriter {
public:
    BandWriter(std::size_t width, std::size_t registers)
        : width_(width),
          registers_(registers),
          band_(new std::uint16_t[band_rows * width]),
          sorted_(new std::uint32_t[band_rows * width]),
          counts_(registers + 1, 0) {}

    [[nodiscard]] bool fits(std::size_t width, std::size_t registers) const noexcept {
        return width_ == width && registers_ == registers;
    }

    void write(const PixelRows& pixels, const SixelPalette& palette, std::size_t first_row,
               std::size_t rows, bool last_band, std::string& out) {
        std::fill(counts_.begin(), counts_.end(), 0);
        switch (pixels.channels) {
        case 1:
            read_registers<1>(pixels, palette, first_row, rows);
            break;
        case 2:
            read_registers<2>(pixels, palette, first_row, rows);
            break;
        case 3:
            read_registers<3>(pixels, palette, first_row, rows);
            break;
        default:
            read_registers<4>(pixels, palette, first_row, rows);
            break;
        }
        // counts_[reg] becomes where the register's pixels start.
        std::size_t start = 0;
        std::size_t bound = 2;
        for (std::size_t reg = 0; reg < registers_; ++reg) {
            const std::size_t count = counts_[reg];
            counts_[reg] = static_cast<std::uint32_t>(start);
            start += count;
            // Its number, a sixel or a repeat per pixel and per gap, its return.
            bound += count > 0 ? 8 + 2 * 8 * count : 0;
        }
        counts_[registers_] = static_cast<std::uint32_t>(start);
        for (std::size_t x = 0; x < width_; ++x) {
            for (std::size_t r = 0; r < rows; ++r) {
                const std::uint16_t reg = band_[r * width_ + x];
                if (reg != no_register) {
                    sorted_[counts_[reg]++] = static_cast<std::uint32_t>(x) << 6 | 1u << r;
                }
            }
        }
        // Each register's pixels now end where the next one's start.
        if (scratch_.size() < bound) {
            scratch_.resize(bound);
        }
        char* at = scratch_.data();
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
        out.append(scratch_.data(), at);
    }

private:
    template <std::size_t channels>
    void read_registers(const PixelRows& pixels, const SixelPalette& palette, std::size_t first_row,
                        std::size_t rows) {
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = pixels.row(first_row + r);
            std::uint16_t* registers = &band_[r * width_];
            for (std::size_t x = 0; x < width_; ++x) {
                const std::uint16_t reg = palette.register_of(row + x * channels, channels);
                registers[x] = reg;
                if (reg != no_register) {
                    ++counts_[reg];
                }
            }
        }
    }

    // One colour's sixels from its pixels (column << 6 | row bit, in
    // column order): a column's rows gathered into one sixel, then runs of
    // equal sixels and the gaps between them repeated.
    static char* put_colour(char* at, const std::uint32_t* pixels, std::size_t count) noexcept {
        std::size_t next = 0;  // the column the cursor is at
        std::size_t run = 0;
        std::uint32_t run_bits = 0;
        std::size_t i = 0;
        while (i < count) {
            const std::size_t x = pixels[i] >> 6;
            std::uint32_t bits = 0;
            while (i < count && (pixels[i] >> 6) == x) {
                bits |= pixels[i++] & 63;
            }
            if (run > 0 && x == next && bits == run_bits) {
                ++run;
                ++next;
                continue;
            }
            if (run > 0) {
                at = put_sixels(at, static_cast<std::uint8_t>(run_bits), run);
            }
            if (x > next) {
                at = put_sixels(at, 0, x - next);
            }
            run = 1;
            run_bits = bits;
            next = x + 1;
        }
        if (run > 0) {
            at = put_sixels(at, static_cast<std::uint8_t>(run_bits), run);
        }
        return at;
    }

    std::size_t width_;
    std::size_t registers_;
    std::unique_ptr<std::uint16_t[]> band_;    // filled before it is read
    std::unique_ptr<std::uint32_t[]> sorted_;  // filled before it is read
    std::vector<std::uint32_t> counts_;
    std::vector<char> scratch_;
};

}  // namespace

std::string sixel_image(const PixelRows& pixels, const SixelPalette& palette) {
    const std::size_t band_count = (pixels.height + band_rows - 1) / band_rows;
    const std::size_t bands_per_task =
        std::max<std::size_t>(1, pixels_per_task / (pixels.width * band_rows));
    const std::size_t task_count = (band_count + bands_per_task - 1) / bands_per_task;
    const std::size_t registers = std::max<std::size_t>(1, palette.colours().size());
    std::vector<std::string> parts(task_count);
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

    std::string out = "\x1bP0;1;0q\"1;1;";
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
    std::size_t size = out.size() + 2;
    for (const std::string& part : parts) {
        size += part.size();
    }
    out.reserve(size);
    for (const std::string& part : parts) {
        out += part;
    }
    out += "\x1b\\";
    return out;
}

}  // namespace zorvane::engine
