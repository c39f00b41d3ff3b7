#include "engine/encoded_text.hpp"

#include "common/fault_injection.hpp"
#include "common/internal_failure.hpp"
#include "engine/pool_bands.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace zorvane::engine {
namespace {

// Below this many cells one thread writes everything: waking workers
// (0.1 ms and more here) costs more than they save.
constexpr std::size_t cells_for_bands = 96 * 1024;
// Each band, once there are several: enough cells to be worth a worker.
constexpr std::size_t cells_per_band = 48 * 1024;
// Scratch beyond this is given back after the call: one huge picture
// should not hold its memory for the rest of the process.
constexpr std::size_t scratch_kept = 16 << 20;

// Per calling thread: the engine may be called from several at once.
// Workers reach the caller's bands through a reference: named here, the
// variable would be each worker's own.
thread_local std::vector<TextBand> scratch;

void give_back_excess(std::vector<TextBand>& bands) noexcept {
    for (TextBand& band : bands) {
        if (band.text.capacity() > scratch_kept) {
            std::vector<char>().swap(band.text);
        }
    }
}

std::size_t band_count_for(KeyRows keys) noexcept {
    const std::size_t lines = keys.lines();
    const std::size_t cells = lines * keys.width;
    return cells < cells_for_bands ? 1 : std::min(lines, cells / cells_per_band);
}

}  // namespace

EncodedText::EncodedText(KeyRows keys, CellCodes codes)
    : bands_(scratch), band_count_(band_count_for(keys)), offsets_(band_count_ + 1, 0) {
    const std::size_t lines = keys.lines();
    const std::size_t band_count = band_count_;
    std::vector<TextBand>& bands = bands_;
    if (bands.size() < band_count) {
        bands.resize(band_count);
    }
    // Each band written into its own scratch, then copied into place: the
    // copy is as much work as the writing, so it is shared out too.
    auto write_bands = [&](std::size_t first_band, std::size_t last_band) {
        for (std::size_t b = first_band; b < last_band; ++b) {
            const std::size_t first = lines * b / band_count;
            const std::size_t last = lines * (b + 1) / band_count;
            // Test builds only: a later band (so only a picture in several
            // bands) fails, on whichever thread runs it.
            if (b > 0 && fault_injected("engine_band_bad_alloc")) {
                throw std::bad_alloc();
            }
            if (b > 0 && fault_injected("engine_band_failure")) {
                raise_internal_failure("injected failure in band " + std::to_string(b));
            }
            TextBand& band = bands[b];
            const std::size_t bound = half_block_bound(keys.width, last - first);
            if (band.text.size() < bound) {
                band.text.resize(bound);
            }
            char* end = write_half_blocks(keys, first, last, codes, band.text.data());
            band.written = static_cast<std::size_t>(end - band.text.data());
        }
    };
    run_in_bands(0, band_count, 1, write_bands);
    for (std::size_t b = 0; b < band_count; ++b) {
        offsets_[b + 1] = offsets_[b] + bands[b].written;
    }
}

EncodedText::~EncodedText() {
    give_back_excess(bands_);
}

void EncodedText::copy_to(char* out) const {
    auto copy_bands = [&](std::size_t first_band, std::size_t last_band) {
        for (std::size_t b = first_band; b < last_band; ++b) {
            std::memcpy(out + offsets_[b], bands_[b].text.data(), bands_[b].written);
        }
    };
    run_in_bands(0, band_count_, 1, copy_bands);
}

}  // namespace zorvane::engine
