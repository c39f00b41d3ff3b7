/*
 * Turns the engine's positional arguments into C++ values. Each read gives either the value or a
 * deferred TypeError or ValueError whose message names the argument, so that read_in_turn can
 * chain the reads and stop at the first failure. An exception object is built only when the error
 * is raised or inspected. checked_product guards the sizes that the checked numbers multiply into.
 */
#include "engine/arguments.hpp"

#include <string>

namespace zorvane::engine {

PythonError value_error(std::string message) {
    return PythonError::deferred(builtin_exception<&PyExc_ValueError>, std::move(message));
}

// Only an exact count passes: with wanted 3 and given 2 for function f, the message is "f() takes
// exactly 3 arguments (2 given)".
std::optional<PythonError> expect_arguments(std::string_view function, Py_ssize_t given,
                                            Py_ssize_t wanted) {
    if (given == wanted) {
        return std::nullopt;
    }
    return PythonError::type_error(std::string(function) + "() takes exactly " +
                                   std::to_string(wanted) + " arguments (" + std::to_string(given) +
                                   " given)");
}

PyResult<std::size_t> size_argument(BorrowedRef value, std::string_view name, std::size_t least) {
    // bool supports __index__ but is turned away, so True cannot pass as 1; any other object with
    // __index__ goes on to PyNumber_Index.
    if (PyIndex_Check(value.get()) == 0 || PyBool_Check(value.get())) {
        return PythonError::type_error(std::string(name) + " must be an integer, not " +
                                       Py_TYPE(value.get())->tp_name);
    }
    OwnedRef number;
    if (!got(number, PyNumber_Index(value.get()))) {
        return fetch_error();
    }
    // On overflow the call returns -1 and sets the flag without raising, so -1 is an error only
    // when PyErr_Occurred confirms it.
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (whole == -1 && PyErr_Occurred() != nullptr) {
        return fetch_error();
    }
    if (overflow > 0) {
        return value_error(std::string(name) + " is too large");
    }
    // A value below the long long range overflows negatively and is reported here too, quoted
    // through its own str(). With name width, least 1 and value 0, the message reads "width must
    // be at least 1, not 0".
    if (overflow < 0 || whole < static_cast<long long>(least)) {
        OwnedRef text;
        if (!got(text, PyObject_Str(number.get()))) {
            return fetch_error();
        }
        return value_error(std::string(name) + " must be at least " + std::to_string(least) +
                           ", not " + PyUnicode_AsUTF8(text.get()));
    }
    // whole is at least least here and so not negative, which makes the cast exact.
    return static_cast<std::size_t>(whole);
}

PyResult<ColourSystem> system_argument(BorrowedRef value, std::string_view name) {
    // Matching is exact and case-sensitive; a non-str gets the same ValueError as an unknown
    // string, not a TypeError.
    if (PyUnicode_Check(value.get())) {
        if (PyUnicode_CompareWithASCIIString(value.get(), "truecolor") == 0) {
            return ColourSystem::truecolor;
        }
        if (PyUnicode_CompareWithASCIIString(value.get(), "256") == 0) {
            return ColourSystem::xterm256;
        }
        if (PyUnicode_CompareWithASCIIString(value.get(), "16") == 0) {
            return ColourSystem::standard16;
        }
    }
    return value_error(std::string(name) + " must be 'truecolor', '256' or '16'");
}

PyResult<Dither> dither_argument(BorrowedRef value) {
    if (PyUnicode_Check(value.get())) {
        if (PyUnicode_CompareWithASCIIString(value.get(), "none") == 0) {
            return Dither::none;
        }
        if (PyUnicode_CompareWithASCIIString(value.get(), "ordered") == 0) {
            return Dither::ordered;
        }
        if (PyUnicode_CompareWithASCIIString(value.get(), "diffusion") == 0) {
            return Dither::diffusion;
        }
    }
    return value_error("dither must be 'none', 'ordered' or 'diffusion'");
}

PyResult<std::optional<Rgb>> background_argument(BorrowedRef value) {
    if (value.get() == Py_None) {
        return std::optional<Rgb>();
    }
    const auto bad = [] { return value_error("background must be None or (r, g, b), each 0-255"); };
    if (!PyTuple_Check(value.get()) || PyTuple_GET_SIZE(value.get()) != 3) {
        return bad();
    }
    std::uint8_t channels[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* channel = PyTuple_GET_ITEM(value.get(), i);  // borrowed from the tuple
        if (!PyLong_Check(channel)) {
            return bad();
        }
        // An int beyond the range of long raises OverflowError, which is cleared and reported as
        // the same ValueError as any other bad channel.
        const long level = PyLong_AsLong(channel);
        if (level == -1 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return bad();
        }
        if (level < 0 || level > 255) {
            return bad();
        }
        channels[i] = static_cast<std::uint8_t>(level);
    }
    return std::optional<Rgb>(Rgb{channels[0], channels[1], channels[2]});
}

// The product is capped at PY_SSIZE_T_MAX so that it stays usable as a Py_ssize_t length. For
// example, 1000 × 1000 × 3 gives 3,000,000, while a first multiplication that wraps fails before
// the second one is tried.
std::optional<std::size_t> checked_product(std::size_t a, std::size_t b, std::size_t c) noexcept {
    std::size_t ab = 0;
    std::size_t abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) ||
        abc > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        return std::nullopt;
    }
    return abc;
}

}  // namespace zorvane::engine
