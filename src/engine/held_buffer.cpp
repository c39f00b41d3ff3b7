/*
 * Takes a Python object's buffer for the engine and wraps it in a HeldBuffer whose deleter gives
 * it back. acquire asks the exporter for a C-contiguous buffer that reports its format, turns a
 * refusal into a TypeError carrying the exporter's own message, and then checks the item format
 * with accepted. Until the exporter has granted the buffer, the Py_buffer is held by a plain
 * unique_ptr, so a failed request only frees the struct. After that, every return path, including
 * a rejected format, releases the buffer through Release.
 */
#include "engine/held_buffer.hpp"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>

namespace zorvane::engine {
namespace {

bool is_one_of(const char* format, std::initializer_list<const char*> formats) noexcept {
    for (const char* candidate : formats) {
        if (std::strcmp(format, candidate) == 0) {
            return true;
        }
    }
    return false;
}

// Bytes of any kind; with `item_size` 4, also native 32-bit integers
// (little-endian ones on a little-endian machine).
bool accepted(const Py_buffer& view, std::size_t item_size) noexcept {
    // A null format means unsigned bytes under the buffer protocol, so it is read as "B".
    const char* format = view.format == nullptr ? "B" : view.format;
    // One-byte items of any signedness are taken, because the engine reads them only as raw bytes.
    if (view.itemsize == 1) {
        return is_one_of(format, {"B", "b", "c", "@B", "=B", "<B", ">B"});
    }
    if (item_size != 4 || view.itemsize != 4) {
        return false;
    }
    // With itemsize already 4, the native and standard int formats are 32-bit integers in the
    // machine's own byte order.
    if (is_one_of(format, {"i", "I", "@i", "@I", "=i", "=I"})) {
        return true;
    }
    // An explicit '<' matches the machine's order only on a little-endian host. '>' is never
    // taken.
    const bool little_endian = std::endian::native == std::endian::little;
    if (little_endian && is_one_of(format, {"<i", "<I"})) {
        return true;
    }
    // 'l' is accepted only where long is 32 bits wide.
    return sizeof(long) == 4 && is_one_of(format, {"l", "L", "@l", "@L"});
}

}  // namespace

void HeldBuffer::Release::operator()(Py_buffer* view) const noexcept {
    // PyBuffer_Release needs the interpreter lock, so it is called only when this thread holds it.
    // The heap struct is deleted either way.
    if (thread_holds_interpreter()) {
        PyBuffer_Release(view);
    }
    delete view;
}

PyResult<HeldBuffer> HeldBuffer::acquire(BorrowedRef object, std::string_view what,
                                         std::size_t item_size) {
    auto view = std::unique_ptr<Py_buffer>(new Py_buffer{});
    const std::string kind = item_size == 1 ? "bytes" : "bytes or 32-bit integers";
    const std::string wanted = std::string(what) + " must be a C-contiguous buffer of " + kind;
    if (PyObject_CheckBuffer(object.get()) == 0) {
        return PythonError::type_error(wanted + ", not " + Py_TYPE(object.get())->tp_name);
    }
    if (PyObject_GetBuffer(object.get(), view.get(), PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        // The exporter's own reason (a strided array, say) says what to change.
        PythonError error = fetch_error();
        OwnedRef reason;
        if (!got(reason, PyObject_Str(error.instance().get()))) {
            return fetch_error();
        }
        const char* text = PyUnicode_AsUTF8(reason.get());
        if (text == nullptr) {
            return fetch_error();
        }
        return PythonError::type_error(wanted + " (" + text + ")");
    }
    // From here the Release deleter owns the view, so the early return below also releases the
    // buffer.
    HeldBuffer held(std::unique_ptr<Py_buffer, Release>(view.release()));
    if (!accepted(*held.view_, item_size)) {
        const char* format = held.view_->format == nullptr ? "B" : held.view_->format;
        return PythonError::type_error(std::string(what) + " must be a buffer of " + kind +
                                       ", not of items of format '" + format + "'");
    }
    return held;
}

}  // namespace zorvane::engine
