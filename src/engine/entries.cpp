/*
 * Reads and checks the arguments of each engine function, does the heavy work with the interpreter
 * lock let go, and hands back the result as bytes, a list or a tuple. Each *_call returns a
 * PyResult, and its public entry runs it inside failure_guard. read_in_turn gathers several
 * argument readings into one result holding a tuple, which is unpacked only once it is ok. Bytes
 * objects are made with the lock held. For keys and convert they are made before the unlocked
 * work, which writes straight into them. For encode and sixel they are made after it, and the
 * finished output is copied in.
 */
#include "engine/entries.hpp"

#include "common/failure_guard.hpp"
#include "common/read_in_turn.hpp"
#include "engine/arguments.hpp"
#include "engine/cell_runs.hpp"
#include "engine/colour_keys.hpp"
#include "engine/encoded_text.hpp"
#include "engine/interpreter_unlocked.hpp"
#include "engine/key_buffer.hpp"
#include "engine/nearest_colours.hpp"
#include "engine/sixel_palette.hpp"
#include "engine/sixel_writer.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zorvane::engine {
namespace {

// A new bytes object of `size` bytes, to be filled in.
PyResult<OwnedRef> new_bytes(std::size_t size) {
    OwnedRef bytes;
    // With a null source CPython leaves the contents unset, so each caller writes all `size` bytes
    // before the object reaches Python.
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
    // rows reads the bytes of the buffer that held was acquired over, so the two are kept
    // together.
    HeldBuffer held;
    PixelRows rows;
};

PyResult<PixelArguments> pixel_arguments(PyObject* const* args) {
    PyResult<std::tuple<std::size_t, std::size_t, std::size_t>> sizes =
        read_in_turn([&] { return size_argument(BorrowedRef(args[1]), "width", 1); },
                     [&] { return size_argument(BorrowedRef(args[2]), "height", 1); },
                     [&] { return size_argument(BorrowedRef(args[3]), "channels", 1); });
    if (!sizes.ok()) {
        return std::move(sizes).error();
    }
    const auto [width, height, channels] = sizes.value();
    // Channel counts above 4 are refused before the pixel buffer is acquired.
    if (channels > 4) {
        return value_error("channels must be 1 (L), 2 (LA), 3 (RGB) or 4 (RGBA), not " +
                           std::to_string(channels));
    }
    PyResult<HeldBuffer> pixels = HeldBuffer::acquire(BorrowedRef(args[0]), "pixels");
    if (!pixels.ok()) {
        return std::move(pixels).error();
    }
    // The buffer must hold exactly width * height * channels bytes: 4 by 2 RGBA pixels need 32. A
    // product that overflows comes back empty and gets the same error.
    const std::optional<std::size_t> expected = checked_product(width, height, channels);
    if (!expected || *expected != pixels.value().size()) {
        return value_error("pixels hold " + std::to_string(pixels.value().size()) +
                           " bytes, not the " + std::to_string(width) + " x " +
                           std::to_string(height) + " x " + std::to_string(channels) +
                           " of that size");
    }
    const PixelRows rows{pixels.value().bytes(), width, height, channels};
    return PixelArguments{std::move(pixels).value(), rows};
}

// A picture's own colours to draw with: int32 keys of `system`, 1 to 256
// of them, each a colour of its palette.
PyResult<ChosenColours> chosen_argument(BorrowedRef value, ColourSystem system) {
    PyResult<HeldBuffer> held = HeldBuffer::acquire(value, "colours", sizeof(Key));
    if (!held.ok()) {
        return std::move(held).error();
    }
    // With 4-byte keys, as the message says, 8 bytes give two colours. 10 bytes are refused as not
    // whole keys, as are 0 bytes and anything over 1024.
    const std::size_t count = held.value().size() / sizeof(Key);
    if (held.value().size() % sizeof(Key) != 0 || count < 1 || count > 256) {
        return value_error("colours must be 1 to 256 int32 keys, not " +
                           std::to_string(held.value().size()) + " bytes");
    }
    const NumberRange numbers = numbers_of(system);
    std::vector<ChosenColour> colours(count);
    for (std::size_t i = 0; i < count; ++i) {
        Key key = 0;
        // Each key is copied out rather than read through a cast, so the buffer's alignment does
        // not matter.
        std::memcpy(&key, held.value().bytes() + i * sizeof(Key), sizeof(Key));
        const bool truecolor = system == ColourSystem::truecolor;
        // Truecolor keys must be packed 24-bit colours, 0 to 0xFFFFFF; other systems take only
        // numbers in [first, end) of numbers_of(system).
        if (truecolor ? key < 0 || key > 0xFFFFFF : key < numbers.first || key >= numbers.end) {
            return value_error("colours must be colours of the system, not " + std::to_string(key));
        }
        const Rgb colour = truecolor ? unpack(key) : xterm_colours()[static_cast<std::size_t>(key)];
        // Each colour is stored in linear light, where ChosenColours::nearest and error diffusion
        // compare colours.
        colours[i] = {key, to_linear(colour)};
    }
    // The count check above gives ChosenColours the one colour it requires at the least.
    return ChosenColours(std::move(colours));
}

// keys() and keys_within(): the same, but for the chosen colours of the last.
PyResult<OwnedRef> keys_call(const char* name, PyObject* const* args, Py_ssize_t nargs,
                             bool within) {
    // keys takes seven arguments; keys_within takes an eighth, the chosen colours, which are
    // checked against the system read here.
    if (auto wrong = expect_arguments(name, nargs, within ? 8 : 7)) {
        return std::move(*wrong);
    }
    PyResult<std::tuple<PixelArguments, ColourSystem, Dither, std::optional<Rgb>>> read =
        read_in_turn([&] { return pixel_arguments(args); },
                     [&] { return system_argument(BorrowedRef(args[4]), "system"); },
                     [&] { return dither_argument(BorrowedRef(args[5])); },
                     [&] { return background_argument(BorrowedRef(args[6])); });
    if (!read.ok()) {
        return std::move(read).error();
    }
    const auto& [picture, system, dither, background] = read.value();
    const PixelRows& pixels = picture.rows;
    // chosen is left empty for keys(), which makes request.chosen null so the whole palette is
    // drawn from.
    std::optional<ChosenColours> chosen;
    if (within) {
        PyResult<ChosenColours> colours = chosen_argument(BorrowedRef(args[7]), system);
        if (!colours.ok()) {
            return std::move(colours).error();
        }
        chosen.emplace(std::move(colours).value());
    }
    // Key rows round the height up to even: a 10 by 3 picture gives 10 * 4 keys, 160 bytes with
    // 4-byte keys. The product is checked so that a huge picture gets an error rather than a
    // wrapped size.
    const std::optional<std::size_t> key_bytes =
        checked_product(pixels.width, key_rows_for(pixels.height), sizeof(Key));
    if (!key_bytes) {
        return value_error("the picture is too large");
    }
    // The bytes object is made here, with the lock held, since Python objects may be made only
    // while it is held.
    PyResult<OwnedRef> keys = new_bytes(*key_bytes);
    if (!keys.ok()) {
        return keys;
    }
    // Truecolor gets no nearest-number table; the fixed systems get their built-in one.
    const KeyRequest request{
        pixels,
        system,
        dither,
        background,
        system == ColourSystem::truecolor ? nullptr : nearest_numbers_of(system),
        chosen ? &*chosen : nullptr,
    };
    // colour_keys writes into the new bytes object's storage with the lock let go. Only this call
    // holds a reference to the object, so nothing sees it half written.
    run_with_interpreter_unlocked([&] { colour_keys(request, keys_in(keys.value())); });
    return keys;
}

PyResult<OwnedRef> convert_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("convert", nargs, 5)) {
        return std::move(*wrong);
    }
    PyResult<std::tuple<ColourSystem, ColourSystem>> systems =
        read_in_turn([&] { return system_argument(BorrowedRef(args[3]), "from_system"); },
                     [&] { return system_argument(BorrowedRef(args[4]), "to_system"); });
    if (!systems.ok()) {
        return std::move(systems).error();
    }
    const auto [from, to] = systems.value();
    // Truecolor is refused as a target, since convert_keys maps every key through the target's
    // nearest-number table.
    if (to == ColourSystem::truecolor) {
        return value_error("keys are converted to '256' or '16' only");
    }
    PyResult<KeyBuffer> keys =
        KeyBuffer::acquire(BorrowedRef(args[0]), BorrowedRef(args[1]), BorrowedRef(args[2]));
    if (!keys.ok()) {
        return std::move(keys).error();
    }
    // There is one output key per input key, transparent ones included.
    PyResult<OwnedRef> converted = new_bytes(keys.value().count() * sizeof(Key));
    if (!converted.ok()) {
        return converted;
    }
    run_with_interpreter_unlocked([&] {
        convert_keys(keys.value().rows().data, keys.value().count(), from,
                     NearestTable(nearest_numbers_of(to)), keys_in(converted.value()));
    });
    return converted;
}

PyResult<OwnedRef> encode_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("encode", nargs, 4)) {
        return std::move(*wrong);
    }
    CellCodes codes = CellCodes::none;
    // None writes the blocks with no colour codes at all; a system picks truecolor or fixed codes.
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
    std::optional<EncodedText> text;
    // The text is written with the lock let go. The bytes object can be made only after that, once
    // its size is known, with the lock held.
    run_with_interpreter_unlocked([&] { text.emplace(keys.value().rows(), codes); });
    PyResult<OwnedRef> bytes = new_bytes(text->size());
    if (!bytes.ok()) {
        return bytes;
    }
    char* const out = PyBytes_AS_STRING(bytes.value().get());
    // Only a text of several bands is copied with the lock let go, the copy shared out over the
    // pool as the writing was. A text of one band is copied on this thread.
    if (text->in_bands()) {
        run_with_interpreter_unlocked([&] { text->copy_to(out); });
    } else {
        text->copy_to(out);
    }
    // text is destroyed on return, after the copy, and that is when EncodedText gives back scratch
    // beyond what it keeps.
    return bytes;
}

PyResult<OwnedRef> sixel_call(PyObject* const* args, Py_ssize_t nargs) {
    if (auto wrong = expect_arguments("sixel", nargs, 6)) {
        return std::move(*wrong);
    }
    PyResult<std::tuple<PixelArguments, std::size_t>> read =
        read_in_turn([&] { return pixel_arguments(args); },
                     [&] { return size_argument(BorrowedRef(args[4]), "colours", 2); });
    if (!read.ok()) {
        return std::move(read).error();
    }
    const auto& [picture, colours] = read.value();
    // More than 256 colours are refused before the background is read.
    if (colours > 256) {
        return value_error("colours must be at most 256, not " + std::to_string(colours));
    }
    PyResult<std::optional<Rgb>> background = background_argument(BorrowedRef(args[5]));
    if (!background.ok()) {
        return std::move(background).error();
    }
    SixelImage image;
    // The palette is chosen and the image written with the lock let go; the image is then moved
    // out for the copy.
    run_with_interpreter_unlocked([&] {
        const PixelRows& pixels = picture.rows;
        const SixelPalette palette(pixels, colours, background.value());
        image = sixel_image(pixels, palette);
    });
    PyResult<OwnedRef> bytes = new_bytes(image.size());
    // The copy runs with the lock held; a failed bytes result is returned as the error it carries.
    if (bytes.ok()) {
        image.copy_to(PyBytes_AS_STRING(bytes.value().get()));
    }
    return bytes;
}

// A list of Python ints made from `numbers`.
PyResult<OwnedRef> int_list(const std::vector<std::int64_t>& numbers) {
    OwnedRef list;
    // PyList_New leaves the slots null; if a later int fails, dropping `list` also drops the ints
    // already set.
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
    // cell_runs works with the lock let go; the vectors it fills become Python lists only
    // afterwards, with the lock held.
    run_with_interpreter_unlocked([&] { runs = cell_runs(keys.value().rows()); });
    PyResult<std::tuple<OwnedRef, OwnedRef>> lists = read_in_turn(
        [&] { return int_list(runs.pairs); }, [&] { return int_list(runs.long_runs); });
    if (!lists.ok()) {
        return std::move(lists).error();
    }
    const auto& [pairs, long_runs] = lists.value();
    OwnedRef both;
    // PyTuple_Pack takes its own references, so the two lists are still released by their
    // OwnedRefs on return.
    if (!got(both, PyTuple_Pack(2, pairs.get(), long_runs.get()))) {
        return fetch_error();
    }
    return both;
}

}  // namespace

// keys and keys_within share keys_call: the flag adds the chosen-colours argument, and the name is
// passed to the argument-count check.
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
