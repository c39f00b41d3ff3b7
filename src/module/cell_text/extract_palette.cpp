#include "module/cell_text/extract_palette.hpp"

#include <algorithm>
#include <vector>

namespace zorvane {
namespace {

// The reported length sizes the first reservation only; a length that lies
// must neither fail the call nor cost memory it does not fill.
constexpr Py_ssize_t max_reserved_entries = 1 << 16;

char32_t max_char_class(PyObject* text) {
    if (PyUnicode_GET_LENGTH(text) == 0) {
        return 0;
    }
    if (PyUnicode_IS_ASCII(text)) {
        return 0x7f;
    }
    // CPython keeps every str in the narrowest kind that holds it.
    switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
        return 0xff;
    case PyUnicode_2BYTE_KIND:
        return 0xffff;
    default:
        return 0x10ffff;
    }
}

template <class Unit>
bool holds_surrogate(const Unit* data, Py_ssize_t length) {
    return std::any_of(data, data + length,
                       [](Unit unit) { return unit >= 0xd800 && unit <= 0xdfff; });
}

// A str with a lone surrogate has no UTF-8 form; CPython's encoder raises
// the UnicodeEncodeError that the caller sees.
bool has_utf8_form(PyObject* text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    switch (PyUnicode_KIND(text)) {
    case PyUnicode_2BYTE_KIND:
        return !holds_surrogate(PyUnicode_2BYTE_DATA(text), length);
    case PyUnicode_4BYTE_KIND:
        return !holds_surrogate(PyUnicode_4BYTE_DATA(text), length);
    default:
        return true;
    }
}

// Why `item`, refused by append_if_plain, cannot be a palette entry: not a
// str, or a str with no UTF-8 form, for which CPython's encoder raises the
// UnicodeEncodeError that the caller sees.
[[gnu::cold]] PythonError refusal(PyObject* item) {
    if (!PyUnicode_Check(item)) {
        return conversion_error(BorrowedRef(item), "str");
    }
    Py_ssize_t size = 0;
    static_cast<void>(PyUnicode_AsUTF8AndSize(item, &size));
    return fetch_error();
}

// The str's text stays where it is; the palette copies it in finish(), so
// the str must be kept alive until then.
[[gnu::always_inline]] inline bool append_if_plain(Palette& palette, PyObject* item) {
    if (!PyUnicode_Check(item) || (!PyUnicode_IS_ASCII(item) && !has_utf8_form(item))) {
        return false;
    }
    palette.append(PyUnicode_DATA(item), static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)),
                   max_char_class(item));
    return true;
}

// The length is only a hint, so its errors are dropped, except those that
// are not Exceptions (KeyboardInterrupt, SystemExit, GeneratorExit). A
// subclass of PanicException made by Python code stays an ordinary error.
bool is_ordinary_error(BorrowedRef error) {
    if (PyErr_GivenExceptionMatches(error.get(), PyExc_Exception) != 0) {
        return true;
    }
    const BorrowedRef panic = panic_exception_type_if_made();
    return panic && PyErr_GivenExceptionMatches(error.get(), panic.get()) != 0;
}

// A list or tuple is read in place: no Python code runs before finish(), so
// its items stay alive and in place without references of our own (a
// refusal ends the conversion before anything else happens).
PyResult<Palette> extract_from_items(PyObject* const* items, Py_ssize_t count) {
    Palette palette;
    palette.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t index = 0; index < count; ++index) {
        // The strs lie wherever they were made; start loading the next ones.
        __builtin_prefetch(items[std::min(index + 4, count - 1)]);
        if (!append_if_plain(palette, items[index])) [[unlikely]] {
            return refusal(items[index]);
        }
    }
    palette.finish();
    return palette;
}

// Any other sequence is iterated, which may run Python code: each item is
// held until the palette has copied it.
PyResult<Palette> extract_by_iterating(BorrowedRef rgb_lookup) {
    Palette palette;
    Py_ssize_t hint = PySequence_Size(rgb_lookup.get());
    if (hint < 0) {
        std::optional<PythonError> error = take_pending_error();
        if (error && !is_ordinary_error(error->instance())) {
            return std::move(*error);  // Ctrl-C or an exit is never discarded
        }
        hint = 0;
    }
    const auto reserved = static_cast<std::size_t>(std::min(hint, max_reserved_entries));
    palette.reserve(reserved);
    std::vector<OwnedRef, CheckedAllocator<OwnedRef>> held;
    held.reserve(reserved);

    OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(rgb_lookup.get()));
    if (!iterator) {
        return fetch_error();
    }
    while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
        if (!append_if_plain(palette, item.get())) {
            return refusal(item.get());
        }
        held.push_back(std::move(item));
    }
    if (std::optional<PythonError> error = take_pending_error()) {
        return std::move(*error);
    }
    palette.finish();
    return palette;
}

}  // namespace

PyResult<Palette> extract_palette(BorrowedRef rgb_lookup) {
    PyObject* const lookup = rgb_lookup.get();
    if (PyUnicode_Check(lookup)) {
        return PythonError::type_error(
            "a str is not accepted as a palette: pass a sequence of str");
    }
    if (PySequence_Check(lookup) == 0) {
        return conversion_error(rgb_lookup, "Sequence");
    }
    if (PyList_CheckExact(lookup)) {
        return extract_from_items(PySequence_Fast_ITEMS(lookup), PyList_GET_SIZE(lookup));
    }
    if (PyTuple_CheckExact(lookup)) {
        return extract_from_items(PySequence_Fast_ITEMS(lookup), PyTuple_GET_SIZE(lookup));
    }
    return extract_by_iterating(rgb_lookup);
}

}  // namespace zorvane
