// The engine's band parallelism: what it computes on the pool, with several
// workers taking bands at once, must be byte for byte what one worker gives.
// The one-worker results come from this same program run again with
// ZORVANE_NUM_THREADS=1 (the pool's size is read once per process), which
// writes them to its standard output. Under ThreadSanitizer (run.sh --tsan)
// the bands also show any data race between workers, in the lazily made
// tables they share above all.

#include "engine/colour_keys.hpp"
#include "engine/half_block_writer.hpp"
#include "engine/pool_bands.hpp"
#include "engine/sixel_palette.hpp"
#include "engine/sixel_writer.hpp"
#include "engine/terminal_palette.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zorvane::engine {
namespace {

constexpr std::string_view reference_flag = "--one-worker-results";

// Large enough for several bands of every kind of work.
constexpr std::size_t width = 1536;
constexpr std::size_t height = 1022;
constexpr std::size_t channels = 4;

// Smooth colours with some noise, and a band of half-transparent rows, so
// that runs, dithering and transparency all have something to do.
std::vector<std::uint8_t> make_pixels() {
    std::vector<std::uint8_t> pixels(width * height * channels);
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* at = &pixels[(y * width + x) * channels];
            at[0] = static_cast<std::uint8_t>(x * 255 / width);
            at[1] = static_cast<std::uint8_t>(y * 255 / height);
            at[2] = static_cast<std::uint8_t>((x + y) / 8 + (noise >> 29));
            at[3] = (y / 64) % 5 == 2 ? static_cast<std::uint8_t>(noise >> 24) : 255;
        }
    }
    return pixels;
}

// Any table does: these tests compare threads, not colours.
std::vector<std::uint8_t> make_table() {
    std::vector<std::uint8_t> table(table_cells);
    for (std::size_t cell = 0; cell < table_cells; ++cell) {
        table[cell] = static_cast<std::uint8_t>(16 + cell * 7 % 240);
    }
    return table;
}

struct KeyCase {
    ColourSystem system;
    Dither dither;
    bool blended;
};

constexpr KeyCase key_cases[] = {
    {ColourSystem::truecolor, Dither::none, false},
    {ColourSystem::xterm256, Dither::ordered, true},
    {ColourSystem::standard16, Dither::none, false},
};

std::vector<Key> keys_of(const PixelRows& pixels, const std::vector<std::uint8_t>& table,
                         const KeyCase& wanted) {
    std::vector<Key> keys(key_rows_for(pixels.height) * pixels.width);
    const std::optional<Rgb> background =
        wanted.blended ? std::optional<Rgb>(Rgb{30, 40, 50}) : std::nullopt;
    colour_keys({pixels, wanted.system, wanted.dither, background, table.data()}, keys.data());
    return keys;
}

// Half blocks written as the engine writes them into bytes: line bands on
// the pool, each into a buffer of its own, joined in order.
std::string half_blocks(const std::vector<Key>& keys, CellCodes codes, std::size_t line_bands) {
    const KeyRows rows{keys.data(), width, key_rows_for(height)};
    std::vector<std::string> bands(line_bands);
    auto write = [&](std::size_t first_band, std::size_t last_band) {
        for (std::size_t b = first_band; b < last_band; ++b) {
            const std::size_t first = rows.lines() * b / line_bands;
            const std::size_t last = rows.lines() * (b + 1) / line_bands;
            std::string& text = bands[b];
            text.resize(half_block_bound(width, last - first));
            char* end = write_half_blocks(rows, first, last, codes, text.data());
            text.resize(static_cast<std::size_t>(end - text.data()));
        }
    };
    run_in_bands(0, line_bands, 1, write);
    std::string joined;
    for (const std::string& band : bands) {
        joined += band;
    }
    return joined;
}

// Everything compared, as one byte string with a length before each part.
std::string results(std::size_t line_bands) {
    const std::vector<std::uint8_t> pixel_bytes = make_pixels();
    const std::vector<std::uint8_t> table = make_table();
    const PixelRows pixels{pixel_bytes.data(), width, height, channels};
    std::string all;
    auto add = [&](std::string_view part) {
        const std::uint64_t size = part.size();
        all.append(reinterpret_cast<const char*>(&size), sizeof size);
        all.append(part);
    };
    std::vector<Key> truecolor_keys;
    for (const KeyCase& wanted : key_cases) {
        std::vector<Key> keys = keys_of(pixels, table, wanted);
        add({reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(Key)});
        if (wanted.system == ColourSystem::truecolor) {
            truecolor_keys = std::move(keys);
        }
    }
    add(half_blocks(truecolor_keys, CellCodes::truecolor, line_bands));
    const SixelPalette palette(pixels, 256, std::nullopt);
    const SixelImage image = sixel_image(pixels, palette);
    std::string sixel(image.size(), '\0');
    image.copy_to(sixel.data());
    add(sixel);
    return all;
}

std::string one_worker_results() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this program: " << std::strerror(errno);
        return {};
    }
    self[length] = '\0';
    std::vector<std::string> environment = {"ZORVANE_NUM_THREADS=1"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "ZORVANE_NUM_", 12) != 0) {
            environment.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string flag(reference_flag);
    char* argv[] = {self, flag.data(), nullptr};

    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string read;
    char buffer[1 << 16];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            read.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start this program again: " << std::strerror(spawned);
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the one-worker run failed";
    return read;
}

TEST(EngineBands, ManyWorkersGiveWhatOneWorkerGives) {
    const std::string many = results(12);
    const std::string one = one_worker_results();
    ASSERT_EQ(many.size(), one.size());
    EXPECT_TRUE(many == one) << "the first difference is at byte "
                             << std::mismatch(many.begin(), many.end(), one.begin()).first -
                                    many.begin();
}

// Every band's rows are coloured, each once: the keys of the truecolor
// case are the pixels' own colours.
TEST(EngineBands, KeysInBandsCoverEveryRow) {
    const std::vector<std::uint8_t> pixel_bytes = make_pixels();
    const std::vector<std::uint8_t> table = make_table();
    const PixelRows pixels{pixel_bytes.data(), width, height, channels};
    const std::vector<Key> keys = keys_of(pixels, table, key_cases[0]);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < width * height; ++i) {
        const std::uint8_t* at = &pixel_bytes[i * channels];
        const Key expected =
            at[3] >= alpha_threshold ? pack({at[0], at[1], at[2]}) : transparent_key;
        wrong += keys[i] != expected;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(EngineBands, HalfBlocksInBandsAreTheWholeTextInOneGo) {
    const std::vector<std::uint8_t> pixel_bytes = make_pixels();
    const std::vector<std::uint8_t> table = make_table();
    const PixelRows pixels{pixel_bytes.data(), width, height, channels};
    const std::vector<Key> keys = keys_of(pixels, table, key_cases[1]);
    EXPECT_EQ(half_blocks(keys, CellCodes::fixed, 1), half_blocks(keys, CellCodes::fixed, 9));
}

}  // namespace
}  // namespace zorvane::engine

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == zorvane::engine::reference_flag) {
        const std::string all = zorvane::engine::results(1);
        return std::fwrite(all.data(), 1, all.size(), stdout) == all.size() &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
