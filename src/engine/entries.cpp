#include "engine/entries.hpp"

#include "engine/arguments.hpp"
#include "engine/cell_runs.hpp"
#include "engine/colour_keys.hpp"
#include "engine/encoded_text.hpp"
#include "engine/interpreter_unlocked.hpp"
#include "engine/key_buffer.hpp"
#include "engine/nearest_colours.hpp"
#include "engine/sixel_palette.hpp"
#include "engine/sixel_writer.hpp"
#include "errors/failure_guard.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace zorvane::engine {
namespace {

// A new bytes object of `size` bytes, to be filled in.
PyResult<OwnedRef> new_bytes(std::size_t size) {
    OwnedRef bytes;
    if (!got(bytes, PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)))) {
        return fetch_error();
    }
    return bytes;
}

Key* keys_in(OwnedRef& bytes) noexcept {
    // CPython's bytes data is aligned for any scalar type.
    return reinterpret_cast<Key*>(PyBytes_AS_STRING(bytes.get()));
}

// Pixels, width, height and channels: the first four arguments of the
// functions that take pixels, checked against each other.
struct PixelArguments {
    HeldBuffer held;
    PixelRows rows;
};

PyResult<PixelArguments> pixel_arguments(PyObject* const* args) {
    PyResult<std::size_t> width = size_argument(BorrowedRef(args[1]), "width", 1);
    if (!width.ok()) {
        return std::move(width).error();
    }
    PyResult<std::size_t> height = size_argument(BorrowedRef(args[2]), "height", 1);
    if (!height.ok()) {
        return std::move(height).error();
    }
    PyResult<std::size_t> channels = size_argument(BorrowedRef(args[3]), "channels", 1);
    if (!channels.ok()) {
        return std::move(channels).error();
    }
    if (channels.value() > 4) {
        return value_error("channels must be 1 (L), 2 (LA), 3 (RGB) or 4 (RGBA), not " +
                           std::to_string(channels.value()));
    }
    PyResult<HeldBuffer> pixels = HeldBuffer::acquire(BorrowedRef(args[0]), "pixels");
    if (!pixels.ok()) {
        return std::move(pixels).error();
    }
    const std::optional<std::size_t> expected =
        checked_product(width.value(), height.value(), channels.value());
    if (!expected || *expected != pixels.value().size()) {
        return value_error("pixels hold " + std::to_string(pixels.value().size()) +
                           " bytes, not the " + std::to_string(width.value()) + " x " +
                           std::to_string(height.value()) + " x " +
                           std::to_string(channels.value()) + " of that size");
    }
    const PixelRows rows{pixels.value().bytes(), width.value(), height.value(), channels.value()};
    return PixelArguments{std::move(pixels).value(), rows};
}

// A picture's own colours to draw with: int32 keys of `system`, 1 to 256
// of them, each a colour of its palette.
PyResult<ChosenColours> chosen_argument(BorrowedRef value, ColourSystem system) {
    PyResult<HeldBuffer> held = HeldBuffer::acquire(value, "colours", sizeof(Key));
    if (!held.ok()) {
        return std::move(held).error();
    }
    const std::size_t count = held.value().size() / sizeof(Key);
    if (held.value().size() % sizeof(Key) != 0 || count < 1 || count > 256) {
        return value_error("colours must be 1 to 256 int32 keys, not " +
                           std::to_string(held.value().size()) + " bytes");
    }
    const NumberRange numbers = numbers_of(system);
    std::vector<ChosenColour> colours(count);
    for (std::size_t i = 0; i < count; ++i) {
        Key key = 0;
        std::memcpy(&key, held.value().bytes() + i * sizeof(Key), sizeof(Key));
        const bool truecolor = system == ColourSystem::truecolor;
        if (truecolor ? key < 0 || key > 0xFFFFFF : key < numbers.first || key >= numbers.end) {
            return value_error("colours must be colours of the system, not " + std::to_string(key));
        }
        const Rgb colour = truecolor ? unpack(key) : xterm_colours()[static_cast<std::size_t>(key)];
        colours[i] = {key, to_linear(colour)};
    }
    return ChosenColours(std::move(colours));
}

// keys() and keys_within(): the same, but for the chosen colours of the last.
PyResult<OwnedRef> keys_call(const char* name, PyObject* const* args, Py_ssize_t nargs,
                             bool within) {
    if (auto wrong = expect_arguments(name, nargs, within ? 8 : 7)) {
        return std::move(*wrong);
    }
    PyResult<PixelArguments> picture = pixel_arguments(args);
    if (!picture.ok()) {
        return std::move(picture).error();
    }
    const PixelRows& pixels = picture.value().rows;
    PyResult<ColourSystem> system = system_argument(BorrowedRef(args[4]), "system");
    if (!system.ok()) {
        return std::move(system).error();
    }
    PyResult<Dither> dither = dither_argument(BorrowedRef(args[5]));
    if (!dither.ok()) {
        return std::move(dither).error();
    }
    PyResult<std::optional<Rgb>> background = background_argument(BorrowedRef(args[6]));
    if (!background.ok()) {
        return std::move(background).error();
    }
    std::optional<ChosenColours> chosen;
    if (within) {
        PyResult<ChosenColours> colours = chosen_argument(BorrowedRef(args[7]), system.value());
        if (!colours.ok()) {
            return std::move(colours).error();
        }
        chosen.emplace(std::move(colours).value());
    }
    const std::optional<std::size_t> key_bytes =
        checked_product(pixels.width, key_rows_for(pixels.height), sizeof(Key));
    if (!key_bytes) {
        return value_error("the picture is too large");
    }
    PyResult<OwnedRef> keys = new_bytes(*key_bytes);
    if (!keys.ok()) {
        return keys;
    }
    const KeyRequest request{
        pixels,
        system.value(),
        dither.value(),
        background.value(),
        system.value() == ColourSystem::truecolor ? nullptr : nearest_numbers_of(system.value()),
        chosen ? &*chosen : nullptr,
    };
    run_with_interpreter_unlocked([&] { colour_keys(request, keys_in(keys.value())); });
    return keys;
}

PyResult<OwnedRef> convert_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("convert", nargs, 5)) {
        return std::move(*wrong);
    }
    PyResult<ColourSystem> from = system_argument(BorrowedRef(args[3]), "from_system");
    if (!from.ok()) {
        return std::move(from).error();
    }
    PyResult<ColourSystem> to = system_argument(BorrowedRef(args[4]), "to_system");
    if (!to.ok()) {
        return std::move(to).error();
    }
    if (to.value() == ColourSystem::truecolor) {
        return value_error("keys are converted to '256' or '16' only");
    }
    PyResult<KeyBuffer> keys =
        KeyBuffer::acquire(BorrowedRef(args[0]), BorrowedRef(args[1]), BorrowedRef(args[2]));
    if (!keys.ok()) {
        return std::move(keys).error();
    }
    PyResult<OwnedRef> converted = new_bytes(keys.value().count() * sizeof(Key));
    if (!converted.ok()) {
        return converted;
    }
    run_with_interpreter_unlocked([&] {
        convert_keys(keys.value().rows().data, keys.value().count(), from.value(),
                     NearestTable(nearest_numbers_of(to.value())), keys_in(converted.value()));
    });
    return converted;
}

PyResult<OwnedRef> encode_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("encode", nargs, 4)) {
        return std::move(*wrong);
    }
    CellCodes codes = CellCodes::none;
    if (args[3] != Py_None) {
        PyResult<ColourSystem> system = system_argument(BorrowedRef(args[3]), "system");
        if (!system.ok()) {
            return std::move(system).error();
        }
        codes = system.value() == ColourSystem::truecolor ? CellCodes::truecolor : CellCodes::fixed;
    }
    PyResult<KeyBuffer> keys =
        KeyBuffer::acquire(BorrowedRef(args[0]), BorrowedRef(args[1]), BorrowedRef(args[2]));
    if (!keys.ok()) {
        return std::move(keys).error();
    }
    return encoded_text(keys.value().rows(), codes);
}

PyResult<OwnedRef> sixel_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("sixel", nargs, 6)) {
        return std::move(*wrong);
    }
    PyResult<PixelArguments> picture = pixel_arguments(args);
    if (!picture.ok()) {
        return std::move(picture).error();
    }
    PyResult<std::size_t> colours = size_argument(BorrowedRef(args[4]), "colours", 2);
    if (!colours.ok()) {
        return std::move(colours).error();
    }
    if (colours.value() > 256) {
        return value_error("colours must be at most 256, not " + std::to_string(colours.value()));
    }
    PyResult<std::optional<Rgb>> background = background_argument(BorrowedRef(args[5]));
    if (!background.ok()) {
        return std::move(background).error();
    }
    SixelImage image;
    run_with_interpreter_unlocked([&] {
        const PixelRows& pixels = picture.value().rows;
        const SixelPalette palette(pixels, colours.value(), background.value());
        image = sixel_image(pixels, palette);
    });
    PyResult<OwnedRef> bytes = new_bytes(image.size());
    if (bytes.ok()) {
        image.copy_to(PyBytes_AS_STRING(bytes.value().get()));
    }
    return bytes;
}

// A list of Python ints made from `numbers`.
PyResult<OwnedRef> int_list(const std::vector<std::int64_t>& numbers) {
    OwnedRef list;
    if (!got(list, PyList_New(static_cast<Py_ssize_t>(numbers.size())))) {
        return fetch_error();
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        PyObject* number = PyLong_FromLongLong(numbers[i]);
        if (number == nullptr) {
            return fetch_error();
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), number);  // steals `number`
    }
    return list;
}

PyResult<OwnedRef> runs_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("runs", nargs, 3)) {
        return std::move(*wrong);
    }
    PyResult<KeyBuffer> keys =
        KeyBuffer::acquire(BorrowedRef(args[0]), BorrowedRef(args[1]), BorrowedRef(args[2]));
    if (!keys.ok()) {
        return std::move(keys).error();
    }
    CellRuns runs;
    run_with_interpreter_unlocked([&] { runs = cell_runs(keys.value().rows()); });
    PyResult<OwnedRef> pairs = int_list(runs.pairs);
    if (!pairs.ok()) {
        return pairs;
    }
    PyResult<OwnedRef> long_runs = int_list(runs.long_runs);
    if (!long_runs.ok()) {
        return long_runs;
    }
    OwnedRef both;
    if (!got(both, PyTuple_Pack(2, pairs.value().get(), long_runs.value().get()))) {
        return fetch_error();
    }
    return both;
}

}  // namespace

PyObject* keys_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return keys_call("keys", args, nargs, false); });
}

PyObject* keys_within_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return keys_call("keys_within", args, nargs, true); });
}

PyObject* convert_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return convert_call(args, nargs); });
}

PyObject* encode_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return encode_call(args, nargs); });
}

PyObject* sixel_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return sixel_call(args, nargs); });
}

PyObject* runs_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return failure_guard([&] { return runs_call(args, nargs); });
}

}  // namespace zorvane::engine
