#include "numpy_access/extract_palette.hpp"

#include <algorithm>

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

PyResult<Done> append_item(Palette& palette, BorrowedRef item) {
    PyObject* text = item.get();
    if (!PyUnicode_Check(text)) {
        return conversion_error(item, "str");
    }
    if (!has_utf8_form(text)) {
        Py_ssize_t size = 0;
        if (PyUnicode_AsUTF8AndSize(text, &size) == nullptr) {
            return fetch_error();
        }
    }
    palette.append(PyUnicode_DATA(text), static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)),
                   max_char_class(text));
    return Done{};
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

}  // namespace

PyResult<Palette> extract_palette(BorrowedRef rgb_lookup) {
    if (PyUnicode_Check(rgb_lookup.get())) {
        return PythonError::type_error(
            "a str is not accepted as a palette: pass a sequence of str");
    }
    if (PySequence_Check(rgb_lookup.get()) == 0) {
        return conversion_error(rgb_lookup, "Sequence");
    }
    Palette palette;
    Py_ssize_t hint = PySequence_Size(rgb_lookup.get());
    if (hint < 0) {
        std::optional<PythonError> error = take_pending_error();
        if (error && !is_ordinary_error(error->instance())) {
            return std::move(*error);  // Ctrl-C or an exit is never discarded
        }
        hint = 0;
    }
    palette.reserve(static_cast<std::size_t>(std::min(hint, max_reserved_entries)));

    OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(rgb_lookup.get()));
    if (!iterator) {
        return fetch_error();
    }
    while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
        PyResult<Done> appended = append_item(palette, item.borrow());
        if (!appended.ok()) {
            return std::move(appended).error();
        }
    }
    if (std::optional<PythonError> error = take_pending_error()) {
        return std::move(*error);
    }
    palette.finish();
    return palette;
}

}  // namespace zorvane
