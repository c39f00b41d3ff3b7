#pragma once

// The engine's functions take their arguments by position only, from the
// package's own code; each is checked here before any pixel is read, and a
// bad one is a TypeError or ValueError naming it.

#include "common/python_error.hpp"
#include "engine/picture_types.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zorvane::engine {

// The arguments of one call, counted.
[[nodiscard]] std::optional<PythonError> expect_arguments(std::string_view function,
                                                          Py_ssize_t given, Py_ssize_t wanted);

// A whole number of at least `least`.
[[nodiscard]] PyResult<std::size_t> size_argument(BorrowedRef value, std::string_view name,
                                                  std::size_t least);

// "truecolor", "256" or "16".
[[nodiscard]] PyResult<ColourSystem> system_argument(BorrowedRef value, std::string_view name);

// "none", "ordered" or "diffusion".
[[nodiscard]] PyResult<Dither> dither_argument(BorrowedRef value);

// None, or an (r, g, b) tuple of 0-255 integers.
[[nodiscard]] PyResult<std::optional<Rgb>> background_argument(BorrowedRef value);

// a * b * c, or nothing when it does not fit.
[[nodiscard]] std::optional<std::size_t> checked_product(std::size_t a, std::size_t b,
                                                         std::size_t c = 1) noexcept;

[[nodiscard]] PythonError value_error(std::string message);

}  // namespace zorvane::engine
