/*
 * Builds each constant the package shares with the engine as a new Python object and adds it to
 * the module. The add helper fails both when the object could not be made and when the module
 * refuses it. The && chain stops at the first failure, leaving that Python error set for the
 * caller.
 */
#include "engine/shared_facts.hpp"

#include "engine/cell_glyphs.hpp"
#include "engine/cell_runs.hpp"
#include "engine/nearest_colours.hpp"
#include "engine/picture_types.hpp"
#include "engine/terminal_palette.hpp"
#include "common/owned_ref.hpp"

#include <array>
#include <cstddef>

namespace zorvane::engine {
namespace {

// PyModule_AddObjectRef takes its own reference, so the OwnedRef still drops the one it holds. A
// null value means the call that made it has already set an error.
bool add(PyObject* module, const char* name, const OwnedRef& value) {
    return value && PyModule_AddObjectRef(module, name, value.get()) == 0;
}

OwnedRef glyph_tuple() {
    // The tuple has one str per glyph, each decoded from its UTF-8 bytes.
    OwnedRef glyphs = OwnedRef::steal(PyTuple_New(static_cast<Py_ssize_t>(cell_glyphs.size())));
    if (!glyphs) {
        return glyphs;
    }
    for (std::size_t i = 0; i < cell_glyphs.size(); ++i) {
        OwnedRef glyph = OwnedRef::steal(PyUnicode_FromStringAndSize(
            cell_glyphs[i].data(), static_cast<Py_ssize_t>(cell_glyphs[i].size())));
        if (!glyph) {
            // Dropping the partly filled tuple also frees the strings already placed in it.
            return OwnedRef();
        }
        // PyTuple_SET_ITEM steals the reference, so the glyph gives up ownership of it.
        PyTuple_SET_ITEM(glyphs.get(), static_cast<Py_ssize_t>(i), glyph.relinquish());
    }
    return glyphs;
}

// xterm's 256 colours as 768 bytes, red, green and blue of each number.
OwnedRef xterm_colour_bytes() {
    // There are 3 bytes per colour number, so number 2's red, green and blue are bytes 6, 7 and 8.
    std::array<char, 3 * 256> bytes{};
    const auto& colours = xterm_colours();
    for (std::size_t n = 0; n < colours.size(); ++n) {
        bytes[3 * n] = static_cast<char>(colours[n].red);
        bytes[3 * n + 1] = static_cast<char>(colours[n].green);
        bytes[3 * n + 2] = static_cast<char>(colours[n].blue);
    }
    return OwnedRef::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// The nearest-colour tables, read in place: the 256-colour table, then the
// 16-colour one.
OwnedRef nearest_colour_view() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): a read-only view
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(nearest_colour_numbers));
    // The memoryview reads the compiled-in tables without copying them. PyBUF_READ makes it
    // read-only, so Python cannot write through the const_cast pointer.
    return OwnedRef::steal(PyMemoryView_FromMemory(
        bytes, static_cast<Py_ssize_t>(sizeof(nearest_colour_numbers)), PyBUF_READ));
}

}  // namespace

bool add_shared_facts(PyObject* module) {
    return add(module, "TRANSPARENT_KEY", OwnedRef::steal(PyLong_FromLong(transparent_key))) &&
           add(module, "KEY_BITS", OwnedRef::steal(PyLong_FromLong(key_bits))) &&
           add(module, "LINE_END", OwnedRef::steal(PyLong_FromLongLong(line_end))) &&
           add(module, "BLOCKS", glyph_tuple()) &&
           add(module, "XTERM_COLOURS", xterm_colour_bytes()) &&
           add(module, "NEAREST_COLOURS", nearest_colour_view());
}

}  // namespace zorvane::engine
